/*
 * Checks, measures and starts exchange files directly on their mapped bytes. LxCheckExchangeFile
 * validates a mapped file before any pixel is read, LxExchangeDataSize gives the pixel area size
 * that both the check and the writer rely on, and LxBeginExchangeFile sizes and maps a new file
 * and writes its header so the caller only fills in rows.
 */
#include "exchange/PhotoshopDataInfo.h"

#include "exchange/FileMapping.h"

#include <cstring>

uint64_t LxExchangeDataSize(const TPhotoshopDataInfo& Info)
{
  if (Info.RowBytes <= 0 || Info.Height <= 0)
    return 0;
  return static_cast<uint64_t>(Info.RowBytes) * static_cast<uint64_t>(Info.Height);
}

TLxExchangeCheck LxCheckExchangeFile(const uint8_t* Data, uint64_t Size, int64_t PixelOffset,
                                     TPhotoshopDataInfo& Info)
{
  if (!Data || Size < sizeof(LxExchangeSignature) ||
      std::memcmp(Data, LxExchangeSignature, sizeof(LxExchangeSignature)) != 0)
    return TLxExchangeCheck::NotExchange;
  std::memset(&Info, 0, sizeof(Info));
  if (Size < LxExchangePixelOffset)
    return TLxExchangeCheck::Damaged;
  std::memcpy(&Info, Data + 4, sizeof(Info));
  // The offset is derived before HeaderSize is validated, but a HeaderSize below 32 is rejected on
  // the next line, so a negative offset never reaches End.
  if (PixelOffset < 0)
    PixelOffset = 4 + static_cast<int64_t>(Info.HeaderSize);
  if (Info.HeaderSize < LxExchangeHeaderSize || Info.Width <= 0 || Info.Height <= 0 || Info.Planes < 3 ||
      Info.RowBytes <= 0)
    return TLxExchangeCheck::Damaged;
  // 64-bit products: 32-bit sizes cannot overflow them.
  const int64_t RowLength = static_cast<int64_t>(Info.Width) * Info.Planes;
  // Example: Width 100, Planes 3 give a 300-byte row, so RowBytes 304 passes and RowBytes 299 is
  // Damaged.
  if (RowLength > Info.RowBytes)
    return TLxExchangeCheck::Damaged;
  // With RowBytes 304, Height 50 and the default offset 36, End is 36 + 15200 = 15236, so the file
  // needs at least that many bytes.
  const uint64_t End = static_cast<uint64_t>(PixelOffset) + LxExchangeDataSize(Info);
  if (End > Size)
    return TLxExchangeCheck::Damaged;
  return TLxExchangeCheck::Accepted;
}

const uint8_t* LxExchangeExifTrailer(const uint8_t* Data, uint64_t Size, const TPhotoshopDataInfo& Info,
                                     uint32_t& Length)
{
  Length = 0;
  // The trailer is sought after the fixed offset 36, not after 4 + the file's HeaderSize.
  const uint64_t E = LxExchangePixelOffset + LxExchangeDataSize(Info);
  if (E < 4 || (E - 4) + 500 >= Size || std::memcmp(Data + E, "EXIF", 4) != 0)
    return nullptr;
  uint32_t L;
  std::memcpy(&L, Data + E + 4, sizeof(L));
  // The length is the writer's word; the payload must still lie inside the file.
  if (L > Size - (E + 8))
    return nullptr;
  Length = L;
  return Data + E + 8;
}

uint8_t* LxBeginExchangeFile(TFileMapping& Mapping, const TPhotoshopDataInfo& Info)
{
  const uint64_t DataSize = LxExchangeDataSize(Info);
  if (DataSize == 0 || !Mapping.SetSize(LxExchangePixelOffset + DataSize))
    return nullptr;
  auto* View = static_cast<uint8_t*>(Mapping.MapView(0, 0, FILE_MAP_WRITE));
  if (!View)
    return nullptr;
  std::memcpy(View, LxExchangeSignature, sizeof(LxExchangeSignature));
  std::memcpy(View + 4, &Info, sizeof(Info));
  // The caller writes rows from here; the mapping's view still starts 36 bytes earlier.
  return View + LxExchangePixelOffset;
}
