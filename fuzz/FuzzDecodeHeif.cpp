#include "fuzz/FuzzDecodeCommon.h"
#include "platform/ImageCodecsPrivate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  LxCodecs::TInfo info;
  if (!LxCodecs::HeifSniff(data, size) || !LxCodecs::HeifReadInfo(data, size, info)) return 0;
  LxFuzz::DecodeChecked(info.Width, info.Height, [&](uint8_t* bits, ptrdiff_t stride) {
    LxCodecs::HeifDecode(data, size, bits, stride);
  });
  return 0;
}
