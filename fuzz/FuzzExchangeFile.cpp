// The exchange file as the program reads it: any bytes as a file, through the header check,
// the EXIF trailer and the reader into a document; what it accepts is written back and read
// again, and must give the same pixels.
#include "exchange/PhotoshopDataInfo.h"
#include "imaging/LxExchangeFormat.h"
#include "imaging/LxGraphicsDocument.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string FileName()
{
  static const std::string Name = "/tmp/fuzz-exchange-" + std::to_string(::getpid()) + ".tmp";
  return Name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
  // Both readers' header checks on the bytes themselves.
  TPhotoshopDataInfo Info;
  uint32_t Length = 0;
  if (LxCheckExchangeFile(Data, Size, LxExchangePixelOffset, Info) == TLxExchangeCheck::Accepted) {
    if (const uint8_t* Exif = LxExchangeExifTrailer(Data, Size, Info, Length))
      if (Exif + Length > Data + Size)
        std::abort();
    // Small enough that a run stays quick.
    if (int64_t(Info.Width) * Info.Height > (int64_t(1) << 22))
      return 0;
  }
  LxCheckExchangeFile(Data, Size, -1, Info);

  FILE* File = std::fopen(FileName().c_str(), "wb");
  if (!File)
    return 0;
  std::fwrite(Data, 1, Size, File);
  std::fclose(File);
  const QString Path = QString::fromStdString(FileName());
  TLxGraphicsDocument Document;
  if (LxLoadExchangeFile(Path, &Document)) {
    if (!LxSaveExchangeFile(Path, &Document))
      std::abort();
    TLxGraphicsDocument Again;
    if (!LxLoadExchangeFile(Path, &Again))
      std::abort();
    const TLxPixels* A = Document.ImagePixels();
    const TLxPixels* B = Again.ImagePixels();
    if (A->FWidth != B->FWidth || A->FHeight != B->FHeight)
      std::abort();
    for (int y = 0; y < A->FHeight; ++y)
      if (std::memcmp(A->PixelPtr(0, y), B->PixelPtr(0, y), size_t(A->FWidth) * 3) != 0)
        std::abort();
  }
  ::unlink(FileName().c_str());
  return 0;
}
