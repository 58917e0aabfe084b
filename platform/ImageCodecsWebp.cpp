// WebP through libwebp.
#include "platform/ImageCodecsPrivate.h"

namespace LxCodecs {

bool WebpSniff(const uint8_t*, size_t) { return false; }
bool WebpReadInfo(const uint8_t*, size_t, TInfo&) { return false; }
bool WebpDecode(const uint8_t*, size_t, uint8_t*, ptrdiff_t) { return false; }
bool WebpEncode(const uint8_t*, ptrdiff_t, int, int, const TLxEncoderParams&, const TLxPropertyItems&, QByteArray&)
{
  return false;
}

}  // namespace LxCodecs
