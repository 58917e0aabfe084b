#include "imaging/LxExchangeFormat.h"

#include "exchange/FileMapping.h"
#include "exchange/PhotoshopDataInfo.h"
#include "imaging/LxGraphicsDocument.h"
#include "foundation/LxPropertyItems.h"
#include "imaging/LxGraphicsFormats.h"
#include "platform/ImageCodecs.h"

#include <QFile>

#include <cstring>

namespace {

// One mapped view, unmapped when it goes.
struct TMappedFile
{
  TFileMapping Mapping;
  uint8_t* View = nullptr;
  TMappedFile(const QString& FileName, TFileOpen Mode) : Mapping(QFile::encodeName(FileName).toStdString(), Mode) {}
  ~TMappedFile()
  {
    if (View)
      Mapping.UnmapView(View);
  }
};

} // namespace

bool LxLoadExchangeFile(const QString& FileName, TLxGraphicsDocument* Document)
{
  if (!Document)
    return false;
  // Every file the user opens comes here first: read only, so that a missing one is not made
  // and a read-only one still loads.
  TMappedFile File(FileName, TFileOpen::Read);
  File.View = static_cast<uint8_t*>(File.Mapping.MapView(0, 0, FILE_MAP_READ));
  if (!File.View)
    return false;
  const uint64_t Size = File.Mapping.ViewSize(File.View);
  TPhotoshopDataInfo Info;
  // A damaged header is refused like a foreign file: its rows would lie past the file's end.
  if (LxCheckExchangeFile(File.View, Size, LxExchangePixelOffset, Info) != TLxExchangeCheck::Accepted ||
      Info.ImageMode != LxExchangeRGBMode)
    return false;
  // Past the checks only memory can fail; the pixels go straight into the image.
  if (!Document->FImage->SetSize(Info.Width, Info.Height))
    return false;
  const TLxPixels* Pixels = Document->FImage->GetPixels();
  for (int32_t y = 0; y < Info.Height; ++y) {
    const uint8_t* S = File.View + LxExchangePixelOffset + size_t(y) * size_t(Info.RowBytes);
    uint8_t* T = Pixels->PixelPtr(0, y);
    for (int32_t x = 0; x < Info.Width; ++x, S += Info.Planes, T += 3) {
      T[0] = S[2];
      T[1] = S[1];
      T[2] = S[0];
    }
  }
  TLxPropertyItems Items;
  uint32_t Length = 0;
  if (const uint8_t* Exif = LxExchangeExifTrailer(File.View, Size, Info, Length))
    if (!LxDecodeExifBlock(Exif, Length, Items))
      Items.clear();
  if (!Document->SetOriginal(*Pixels))
    return false;
  if (!Items.empty())
    LxPropertyItemsToBag(Items, *Document->FProperties);
  return true;
}

bool LxSaveExchangeFile(const QString& FileName, TLxGraphicsDocument* Document)
{
  const TLxPixels* Pixels = Document ? Document->ImagePixels() : nullptr;
  if (!Pixels || !Pixels->FBits || Pixels->FBytesPerPixel != 3)
    return false;
  const TPhotoshopDataInfo Info{LxExchangeHeaderSize, LxExchangeRGBMode, 0, 0, Pixels->FWidth, Pixels->FHeight,
                                Pixels->FStride, Pixels->FBytesPerPixel};
  // The space is reserved before the mapping: a full disk fails here, and the caller tells the
  // user, instead of a SIGBUS ending the program with the user's work.
  TMappedFile File(FileName, TFileOpen::Create);
  uint8_t* Target = LxBeginExchangeFile(File.Mapping, Info);
  if (!Target)
    return false;
  File.View = Target - LxExchangePixelOffset;
  for (int32_t y = 0; y < Info.Height; ++y) {
    const uint8_t* S = Pixels->FBits + size_t(y) * size_t(Pixels->FStride);
    uint8_t* T = Target + size_t(y) * size_t(Info.RowBytes);
    for (int32_t x = 0; x < Info.Width; ++x, S += 3, T += 3) {
      T[0] = S[2];
      T[1] = S[1];
      T[2] = S[0];
    }
  }
  return true;
}

void LxInstallExchangeFileHandlers()
{
  LxSetExchangeFileHandlers(LxLoadExchangeFile, LxSaveExchangeFile);
}
