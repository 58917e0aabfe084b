// HEIF (HEIC) and AVIF through libheif.
#include "platform/ImageCodecsPrivate.h"

namespace LxCodecs {

bool HeifSniff(const uint8_t*, size_t) { return false; }
bool HeifReadInfo(const uint8_t*, size_t, TInfo&) { return false; }
bool HeifDecode(const uint8_t*, size_t, uint8_t*, ptrdiff_t) { return false; }
bool HeifEncode(const uint8_t*, ptrdiff_t, int, int, bool, const TLxEncoderParams&, const TLxPropertyItems&,
                QByteArray&)
{
  return false;
}

}  // namespace LxCodecs
