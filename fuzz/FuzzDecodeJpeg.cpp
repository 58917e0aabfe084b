/*
 * Exercises the JPEG path three ways: it rewrites the orientation in a private copy, decodes the
 * full image into guard-banded rows, then decodes a scaled thumbnail.
 */
#include "fuzz/FuzzDecodeCommon.h"
#include "kernels/LxOrientation.h"
#include "platform/ImageCodecsPrivate.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // The orientation item is rewritten in place in whatever segments the file has.
  std::vector<uint8_t> copy(data, data + size);
  LxSetJpegOrientation(copy.data(), copy.size(), 1);
  LxCodecs::TInfo info;
  if (!LxCodecs::JpegReadInfo(data, size, info)) return 0;
  LxFuzz::DecodeChecked(info.Width, info.Height, [&](uint8_t* bits, ptrdiff_t stride) {
    LxCodecs::JpegDecode(data, size, bits, stride);
  });
  LxCodecs::TBgrImage thumb;
  // DecodeChecked's pixel limit covers only the full-size decode, so the scaled decode gets its
  // own check.
  if (int64_t(info.Width) * info.Height <= LxFuzz::kMaxFuzzPixels)
    LxCodecs::JpegDecodeScaled(data, size, 4, thumb);
  return 0;
}
