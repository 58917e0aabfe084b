/*
 * Maps EXIF orientation values to the rotate tool's steps, and reads or rewrites the orientation
 * entry of IFD0, either in a TIFF block or in every Exif segment of a JPEG stream. FindOrientation
 * locates that entry and its byte order for both the reader and the writers.
 */
#include "kernels/LxOrientation.h"

#include <cstring>

int LxOrientationSteps(int Orientation, uint8_t Steps[2])
{
  // Transpose and transverse are a right turn followed by a mirror.
  switch (Orientation) {
    case 2: Steps[0] = 3; return 1;
    case 3: Steps[0] = 2; Steps[1] = 2; return 2;
    case 4: Steps[0] = 4; return 1;
    case 5: Steps[0] = 2; Steps[1] = 3; return 2;
    case 6: Steps[0] = 2; return 1;
    case 7: Steps[0] = 2; Steps[1] = 4; return 2;
    case 8: Steps[0] = 1; return 1;
    default: return 0;
  }
}

namespace {

// IFD0's orientation entry: its value's offset in the block and the byte order.
bool FindOrientation(const uint8_t* T, size_t Size, size_t& ValueOffset, bool& Big)
{
  // Eight bytes cover the byte-order mark, the 42 and the IFD0 offset.
  if (!T || Size < 8)
    return false;
  if (T[0] == 'I' && T[1] == 'I')
    Big = false;
  else if (T[0] == 'M' && T[1] == 'M')
    Big = true;
  else
    return false;
  auto U16 = [&](size_t At) -> uint32_t {
    return Big ? (uint32_t(T[At]) << 8 | T[At + 1]) : (uint32_t(T[At + 1]) << 8 | T[At]);
  };
  auto U32 = [&](size_t At) -> uint32_t { return Big ? (U16(At) << 16 | U16(At + 2)) : (U16(At + 2) << 16 | U16(At)); };
  if (U16(2) != 42)
    return false;
  const size_t Ifd = U32(4);
  // IFD0 must leave room for its 2-byte entry count; Size is at least 8 here, so Size - 2 cannot
  // wrap.
  if (Ifd < 8 || Ifd > Size - 2)
    return false;
  const size_t Count = U16(Ifd);
  for (size_t i = 0; i < Count; ++i) {
    const size_t Entry = Ifd + 2 + i * 12;
    // Each 12-byte entry is bounds-checked before any field of it is read.
    if (Entry + 12 > Size)
      return false;
    if (U16(Entry) != 0x0112)
      continue;
    // SHORT, one value, kept in the entry itself.
    if (U16(Entry + 2) != 3 || U32(Entry + 4) != 1)
      return false;
    // The two-byte value sits at the start of the entry's 4-byte value field.
    ValueOffset = Entry + 8;
    return true;
  }
  return false;
}

}  // namespace

int LxTiffOrientation(const uint8_t* Tiff, size_t Size)
{
  size_t At = 0;
  bool Big = false;
  if (!FindOrientation(Tiff, Size, At, Big))
    return 1;
  const int Value = Big ? (Tiff[At] << 8 | Tiff[At + 1]) : (Tiff[At + 1] << 8 | Tiff[At]);
  return Value >= 1 && Value <= 8 ? Value : 1;
}

bool LxSetTiffOrientation(uint8_t* Tiff, size_t Size, uint16_t Value)
{
  size_t At = 0;
  bool Big = false;
  if (!FindOrientation(Tiff, Size, At, Big))
    return false;
  // Written in the block's own order: Value 6 becomes 00 06 big-endian and 06 00 little-endian.
  Tiff[At + (Big ? 0 : 1)] = uint8_t(Value >> 8);
  Tiff[At + (Big ? 1 : 0)] = uint8_t(Value & 0xFF);
  return true;
}

bool LxSetJpegOrientation(uint8_t* Jpeg, size_t Size, uint16_t Value)
{
  if (!Jpeg || Size < 4 || Jpeg[0] != 0xFF || Jpeg[1] != 0xD8)
    return false;
  bool Written = false;
  size_t At = 2;
  while (At + 4 <= Size) {
    if (Jpeg[At] != 0xFF)
      return Written;
    const uint8_t Code = Jpeg[At + 1];
    if (Code == 0xFF) {  // fill byte
      ++At;
      continue;
    }
    // Start of scan or end of image: no header segments follow.
    if (Code == 0xDA || Code == 0xD9)
      break;
    const size_t Length = size_t(Jpeg[At + 2]) << 8 | Jpeg[At + 3];
    if (Length < 2 || At + 2 + Length > Size)
      break;
    static const uint8_t Exif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (Code == 0xE1 && Length >= 2 + 6 && std::memcmp(Jpeg + At + 4, Exif, 6) == 0)
      Written = LxSetTiffOrientation(Jpeg + At + 10, Length - 8, Value) || Written;
    At += 2 + Length;
  }
  return Written;
}
