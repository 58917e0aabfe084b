/*
 * Reads the BMP header from the fuzz input, then decodes the same bytes into guard-banded rows
 * sized from that header.
 */
#include "fuzz/FuzzDecodeCommon.h"
#include "platform/ImageCodecsPrivate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  LxCodecs::TInfo info;
  if (!LxCodecs::BmpReadInfo(data, size, info)) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  LxFuzz::DecodeChecked(info.Width, info.Height, [&](uint8_t* bits, ptrdiff_t stride) {
    LxCodecs::QtDecode(bytes, bits, stride, info.Width, info.Height);
  });
  return 0;
}
