// A small DNG written by the tests: the camera RAW reader's fixture.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <tuple>
#include <vector>

// A minimal little-endian DNG: one uncompressed 16-bit RGGB mosaic in IFD0, 12-bit levels
// over a black of 64, a colour matrix that makes camera RGB linear sRGB, neutral as shot.
struct TDng {
  // Width and Height feed ImageWidth, ImageLength, RowsPerStrip and the strip's byte count. With
  // even values the mosaic ends on a whole 2 x 2 colour cell.
  int Width = 64;
  int Height = 48;
  // Written as the SHORT value of tag 0x0112 in IFD0.
  uint16_t Orientation = 6;
  // Sensor value at a site; colour 0 red, 1 green, 2 blue.
  std::function<uint16_t(int x, int y, int colour)> Site = [](int, int, int) { return uint16_t(1000); };
  // Only the Make tag 0x010F follows this field; the unique camera model string written in tag
  // 0xC614 stays fixed.
  const char* Make = "Halvora Optics";
  // When false, Build drops every tag from 0xC612 up. That removes the black and white levels, the
  // colour matrix, the as-shot neutral and the last SHORT tag with them.
  bool DngTags = true;  // without them: a camera's own TIFF-structured format
  // When non-empty, Build links a second directory after the mosaic and appends these bytes as its
  // only strip. PreviewWidth and PreviewHeight go into that directory as given.
  QByteArray Preview;   // JPEG written as a second directory, as cameras store their preview
  int PreviewWidth = 0, PreviewHeight = 0;
  // Both offsets are outputs that Build sets on each call, so read them only after Build has run.
  size_t WidthEntry = 0;  // where the ImageWidth value sits, for corruption cases
  size_t StripOffset = 0;

  // Lays the file out in this order: the 8-byte header, IFD0 at offset 8, the values longer than
  // four bytes right after it, the 16-bit strip, then optionally the preview directory and its
  // JPEG. Every offset is computed from sizes before it is written.
  QByteArray Build()
  {
    struct TEntry {
      uint16_t Tag, Type;
      uint32_t Count;
      QByteArray Value;
    };
    // Little-endian SHORTs, low byte first, to match the "II" byte order in the header.
    auto u16s = [](std::initializer_list<uint16_t> v) {
      QByteArray b;
      for (uint16_t x : v) b.append(char(x & 0xFF)).append(char(x >> 8));
      return b;
    };
    auto u32s = [](std::initializer_list<uint32_t> v) {
      QByteArray b;
      for (uint32_t x : v)
        for (int i = 0; i < 4; ++i) b.append(char((x >> (8 * i)) & 0xFF));
      return b;
    };
    // Signed values go out as their two's-complement bit pattern, which is what SRATIONAL
    // numerators need.
    auto s32s = [&](std::initializer_list<int32_t> v) {
      QByteArray b;
      for (int32_t x : v) b += u32s({uint32_t(x)});
      return b;
    };
    // The terminating NUL is part of the value; the ASCII count is set to this byte length before
    // the directory is written.
    auto ascii = [](const char* s) { return QByteArray(s, qsizetype(std::strlen(s) + 1)); };
    // Two bytes per sample: 64 x 48 x 2 = 6144 at the defaults.
    const uint32_t stripBytes = uint32_t(Width) * uint32_t(Height) * 2;
    // XYZ (D65) to linear sRGB, in ten-thousandths.
    const QByteArray matrix = s32s({32406, 10000, -15372, 10000, -4986, 10000, -9689, 10000, 18758, 10000, 415,
                                    10000, 557, 10000, -2040, 10000, 10570, 10000});
    // Tags stay in ascending order, as TIFF directories require. StripOffsets starts at 0 and is
    // patched once the strip's place is known; the ASCII counts of 0 are filled in below.
    std::vector<TEntry> entries = {
        {0x00FE, 4, 1, u32s({0})},
        {0x0100, 4, 1, u32s({uint32_t(Width)})},
        {0x0101, 4, 1, u32s({uint32_t(Height)})},
        {0x0102, 3, 1, u16s({16})},
        {0x0103, 3, 1, u16s({1})},
        {0x0106, 3, 1, u16s({32803})},
        {0x010F, 2, 0, ascii(Make)},
        {0x0110, 2, 0, ascii("Test Body 1")},
        {0x0111, 4, 1, u32s({0})},
        {0x0112, 3, 1, u16s({Orientation})},
        {0x0115, 3, 1, u16s({1})},
        {0x0116, 4, 1, u32s({uint32_t(Height)})},
        {0x0117, 4, 1, u32s({stripBytes})},
        {0x011C, 3, 1, u16s({1})},
        {0x0132, 2, 0, ascii("2026:12:13 10:20:30")},
        {0x828D, 3, 2, u16s({2, 2})},
        {0x828E, 1, 4, QByteArray("\0\1\1\2", 4)},
        {0xC612, 1, 4, QByteArray("\1\4\0\0", 4)},
        {0xC613, 1, 4, QByteArray("\1\1\0\0", 4)},
        {0xC614, 2, 0, ascii("Halvora Optics Test Body 1")},
        {0xC61A, 3, 1, u16s({64})},
        {0xC61D, 3, 1, u16s({4095})},
        {0xC621, 10, 9, matrix},
        {0xC628, 5, 3, u32s({1, 1, 1, 1, 1, 1})},
        {0xC65A, 3, 1, u16s({21})},
    };
    if (!DngTags)
      std::erase_if(entries, [](const TEntry& e) { return e.Tag >= 0xC612; });
    for (TEntry& e : entries)
      if (e.Type == 2) e.Count = uint32_t(e.Value.size());
    // With all 25 entries this is 2 + 300 + 4 = 306 bytes.
    const size_t ifdSize = 2 + entries.size() * 12 + 4;
    // File offset of IFD0's next-directory pointer, which is 310 at full size; the preview branch
    // overwrites it.
    const size_t nextIfd = 8 + ifdSize - 4;
    // Out-of-line values begin right after IFD0, at offset 314 when all tags are present.
    const size_t extra = 8 + ifdSize;
    QByteArray out("II*\0\x08\0\0\0", 8);
    QByteArray ifd = u16s({uint16_t(entries.size())});
    QByteArray tail;
    for (TEntry& e : entries) {
      ifd += u16s({e.Tag, e.Type}) + u32s({e.Count});
      // Taken after tag, type and count are appended, so it points at the value field itself. For
      // the second entry that is 8 + 2 + 12 + 8 = 30.
      if (e.Tag == 0x0100) WidthEntry = 8 + size_t(ifd.size());
      if (e.Value.size() <= 4) {
        // A value of up to four bytes sits inside the entry, zero-padded on the right, so the
        // SHORT 16 becomes 10 00 00 00.
        ifd += e.Value + QByteArray(4 - e.Value.size(), '\0');
      } else {
        ifd += u32s({uint32_t(extra + tail.size())});
        tail += e.Value;
        // The padding keeps every out-of-line value on an even offset, as TIFF word alignment
        // expects.
        if (tail.size() % 2) tail.append('\0');
      }
    }
    ifd += u32s({0});
    out += ifd + tail;
    StripOffset = size_t(out.size());
    const QByteArray offset = u32s({uint32_t(StripOffset)});
    // Finds the StripOffsets entry by its little-endian tag, LONG type and count of 1, then writes
    // the real offset into its value field eight bytes on.
    const qsizetype stripEntry = out.indexOf(QByteArray("\x11\x01\x04\x00\x01\x00\x00\x00", 8));
    out.replace(stripEntry + 8, 4, offset);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        // Even rows alternate red and green, odd rows green and blue, matching the CFAPattern
        // bytes 0 1 1 2.
        const int colour = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
        out += u16s({Site(x, y, colour)});
      }
    if (!Preview.isEmpty()) {
      // IFD0's next pointer now names the preview directory, which starts at the current end of
      // the file.
      out.replace(qsizetype(nextIfd), 4, u32s({uint32_t(out.size())}));
      // The JPEG follows the directory, whose 2-byte count, nine 12-byte entries and 4-byte next
      // pointer make 114 bytes.
      const uint32_t data = uint32_t(out.size()) + 2 + 9 * 12 + 4;
      out += u16s({9});
      for (const auto& [tag, type, value] : std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>{
               {0x00FE, 4, 1}, {0x0100, 4, uint32_t(PreviewWidth)}, {0x0101, 4, uint32_t(PreviewHeight)},
               {0x0102, 3, 8}, {0x0103, 3, 7}, {0x0106, 3, 6}, {0x0111, 4, data}, {0x0115, 3, 3},
               {0x0117, 4, uint32_t(Preview.size())}})
        out += u16s({tag, type}) + u32s({1}) + (type == 3 ? u16s({uint16_t(value), 0}) : u32s({value}));
      out += u32s({0}) + Preview;
    }
    return out;
  }
};
