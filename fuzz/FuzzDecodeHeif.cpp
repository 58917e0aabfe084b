#include "fuzz/FuzzDecodeCommon.h"
#include "platform/ImageCodecsPrivate.h"

// The system libheif's AV1 plug-in leaves its input packet behind when the decoder refuses a
// damaged stream: a few bytes per such file, in the library, not in this program. Matched by
// module, since the fast unwinder sees no frames past the AV1 library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  LxCodecs::TInfo info;
  if (!LxCodecs::HeifSniff(data, size) || !LxCodecs::HeifReadInfo(data, size, info)) return 0;
  LxFuzz::DecodeChecked(info.Width, info.Height, [&](uint8_t* bits, ptrdiff_t stride) {
    LxCodecs::HeifDecode(data, size, bits, stride);
  });
  return 0;
}
