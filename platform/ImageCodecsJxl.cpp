// JPEG XL through libjxl.
#include "platform/ImageCodecsPrivate.h"

namespace LxCodecs {

bool JxlSniff(const uint8_t*, size_t) { return false; }
bool JxlReadInfo(const uint8_t*, size_t, TInfo&) { return false; }
bool JxlDecode(const uint8_t*, size_t, uint8_t*, ptrdiff_t) { return false; }
bool JxlEncode(const uint8_t*, ptrdiff_t, int, int, const TLxEncoderParams&, const TLxPropertyItems&, QByteArray&)
{
  return false;
}

}  // namespace LxCodecs
