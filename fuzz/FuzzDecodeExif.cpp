#include "kernels/LxOrientation.h"
#include "platform/ImageCodecs.h"
#include "platform/ImageCodecsPrivate.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // The orientation item read and rewritten in place in the same block.
  std::vector<uint8_t> copy(data, data + size);
  LxTiffOrientation(copy.data(), copy.size());
  LxSetTiffOrientation(copy.data(), copy.size(), 1);
  TLxPropertyItems items;
  if (!LxDecodeExifBlock(data, size, items)) return 0;
  // What was read must also write back without trouble.
  LxCodecs::ExifEncodeBlock(items);
  double x = 0, y = 0;
  LxCodecs::ExifResolution(items, x, y);
  return 0;
}
