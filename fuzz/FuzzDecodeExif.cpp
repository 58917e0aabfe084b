#include "platform/ImageCodecs.h"
#include "platform/ImageCodecsPrivate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  TLxPropertyItems items;
  if (!LxDecodeExifBlock(data, size, items)) return 0;
  // What was read must also write back without trouble.
  LxCodecs::ExifEncodeBlock(items);
  double x = 0, y = 0;
  LxCodecs::ExifResolution(items, x, y);
  return 0;
}
