// Camera RAW through LibRaw (read only).
#include "platform/ImageCodecsPrivate.h"

namespace LxCodecs {

bool RawSniff(const uint8_t*, size_t) { return false; }
bool RawReadInfo(const uint8_t*, size_t, TInfo&) { return false; }
bool RawDecode(const uint8_t*, size_t, uint8_t*, ptrdiff_t) { return false; }
bool RawThumbnail(const uint8_t*, size_t, TBgrImage&) { return false; }

}  // namespace LxCodecs
