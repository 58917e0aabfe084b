/*
 * Decodes a PNG from the fuzz input into guard-banded rows sized by its header, then reads EXIF
 * items from the same bytes.
 */
#include "fuzz/FuzzDecodeCommon.h"
#include "platform/ImageCodecsPrivate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  LxCodecs::TInfo info;
  // Inputs without a readable header end here, before any decoding.
  if (!LxCodecs::PngReadInfo(data, size, info)) return 0;
  LxFuzz::DecodeChecked(info.Width, info.Height, [&](uint8_t* bits, ptrdiff_t stride) {
    LxCodecs::PngDecode(data, size, bits, stride);
  });
  // Opening a file also reads its EXIF through Exiv2.
  TLxPropertyItems items;
  LxCodecs::ExifItemsFromFile(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), items);
  return 0;
}
