// The EXIF orientation item in a TIFF block and in a JPEG's Exif segment: read in either byte
// order, rewritten in place, and every damaged block left alone and counted as upright.
#include "kernels/LxOrientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A TIFF block with one IFD0 entry (tag, type, count, value) after a filler entry.
std::vector<uint8_t> Tiff(bool Big, uint16_t Tag, uint16_t Type, uint32_t Count, uint16_t Value)
{
  std::vector<uint8_t> B;
  auto U16 = [&](uint32_t V) {
    if (Big) {
      B.push_back(uint8_t(V >> 8));
      B.push_back(uint8_t(V));
    } else {
      B.push_back(uint8_t(V));
      B.push_back(uint8_t(V >> 8));
    }
  };
  auto U32 = [&](uint32_t V) {
    if (Big) {
      U16(V >> 16);
      U16(V & 0xFFFF);
    } else {
      U16(V & 0xFFFF);
      U16(V >> 16);
    }
  };
  B.push_back(Big ? 'M' : 'I');
  B.push_back(Big ? 'M' : 'I');
  U16(42);
  U32(8);
  U16(2);                                   // two entries
  U16(0x010F); U16(2); U32(4); U32(0x61626300);  // Make "abc", in the entry
  U16(Tag); U16(Type); U32(Count); U16(Value); U16(0);
  U32(0);                                   // no next IFD
  return B;
}

TEST(LxOrientation, StepsForEveryValue)
{
  // Codes: 1 left, 2 right, 3 mirror left-right, 4 top-bottom.
  const std::vector<std::vector<uint8_t>> Expected = {{}, {3}, {2, 2}, {4}, {2, 3}, {2}, {2, 4}, {1}};
  for (int Value = 1; Value <= 8; ++Value) {
    uint8_t Steps[2] = {0, 0};
    const int Count = LxOrientationSteps(Value, Steps);
    EXPECT_EQ(std::vector<uint8_t>(Steps, Steps + Count), Expected[size_t(Value - 1)]) << Value;
  }
  for (int Value : {0, 9, -1, 65535}) {
    uint8_t Steps[2] = {0, 0};
    EXPECT_EQ(LxOrientationSteps(Value, Steps), 0) << Value;
  }
}

TEST(LxOrientation, ReadAndRewrittenInBothByteOrders)
{
  for (bool Big : {false, true}) {
    std::vector<uint8_t> B = Tiff(Big, 0x0112, 3, 1, 6);
    EXPECT_EQ(LxTiffOrientation(B.data(), B.size()), 6) << Big;
    const std::vector<uint8_t> Before = B;
    ASSERT_TRUE(LxSetTiffOrientation(B.data(), B.size(), 1)) << Big;
    EXPECT_EQ(LxTiffOrientation(B.data(), B.size()), 1) << Big;
    // Only the value's two bytes changed.
    int Changed = 0;
    for (size_t i = 0; i < B.size(); ++i)
      Changed += B[i] != Before[i];
    EXPECT_EQ(Changed, 1) << Big;
  }
}

TEST(LxOrientation, DamagedBlocksCountAsUprightAndStayAsTheyAre)
{
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Block;
  };
  std::vector<TCase> Cases = {
      {"value 0", Tiff(false, 0x0112, 3, 1, 0)},
      {"value 9", Tiff(false, 0x0112, 3, 1, 9)},
      {"LONG", Tiff(false, 0x0112, 4, 1, 6)},
      {"two values", Tiff(false, 0x0112, 3, 2, 6)},
      {"no item", Tiff(false, 0x0110, 3, 1, 6)},
      {"bad order", Tiff(false, 0x0112, 3, 1, 6)},
      {"bad magic", Tiff(true, 0x0112, 3, 1, 6)},
      {"IFD past the end", Tiff(false, 0x0112, 3, 1, 6)},
      {"cut in the entry", Tiff(false, 0x0112, 3, 1, 6)},
      {"empty", {}},
      {"shorter than one entry", Tiff(false, 0x0112, 3, 1, 6)},
  };
  Cases[5].Block[0] = 'X';
  Cases[6].Block[3] = 43;
  Cases[7].Block[4] = 0xF0;
  Cases[8].Block.resize(8 + 2 + 12 + 6);
  Cases[10].Block.resize(8 + 2);
  for (TCase& C : Cases) {
    EXPECT_EQ(LxTiffOrientation(C.Block.data(), C.Block.size()), 1) << C.Name;
    const std::vector<uint8_t> Before = C.Block;
    const bool Wellformed = std::string(C.Name).rfind("value", 0) == 0;
    // An item of the right form takes any value; nothing else is written.
    EXPECT_EQ(LxSetTiffOrientation(C.Block.data(), C.Block.size(), 1), Wellformed) << C.Name;
    if (!Wellformed) {
      EXPECT_EQ(C.Block, Before) << C.Name;
    }
  }
  EXPECT_EQ(LxTiffOrientation(nullptr, 100), 1);
}

TEST(LxOrientation, EveryExifSegmentOfAJpegBeforeTheScan)
{
  const std::vector<uint8_t> Block = Tiff(true, 0x0112, 3, 1, 8);
  std::vector<uint8_t> Jpeg = {0xFF, 0xD8};
  auto Segment = [&](uint8_t Code, const std::vector<uint8_t>& Payload) {
    const size_t Length = Payload.size() + 2;
    Jpeg.insert(Jpeg.end(), {0xFF, Code, uint8_t(Length >> 8), uint8_t(Length)});
    Jpeg.insert(Jpeg.end(), Payload.begin(), Payload.end());
  };
  std::vector<uint8_t> Exif = {'E', 'x', 'i', 'f', 0, 0};
  Exif.insert(Exif.end(), Block.begin(), Block.end());
  Segment(0xE0, {'J', 'F', 'I', 'F', 0});
  Segment(0xE1, Exif);
  Segment(0xE1, {'h', 't', 't', 'p', ':'});  // XMP and other APP1 segments are not Exif
  Segment(0xDA, Exif);                        // after the scan starts nothing is read
  ASSERT_TRUE(LxSetJpegOrientation(Jpeg.data(), Jpeg.size(), 1));
  const size_t First = 2 + 4 + 5 + 4 + 6;
  EXPECT_EQ(LxTiffOrientation(Jpeg.data() + First, Block.size()), 1);
  const size_t AfterScan = Jpeg.size() - Block.size();
  EXPECT_EQ(LxTiffOrientation(Jpeg.data() + AfterScan, Block.size()), 8);

  // A segment longer than the file, or no JPEG at all: nothing is written.
  std::vector<uint8_t> Cut(Jpeg.begin(), Jpeg.begin() + 2 + 4 + 5 + 10);
  EXPECT_FALSE(LxSetJpegOrientation(Cut.data(), Cut.size(), 1));
  std::vector<uint8_t> NotJpeg(Block);
  EXPECT_FALSE(LxSetJpegOrientation(NotJpeg.data(), NotJpeg.size(), 1));
  EXPECT_EQ(NotJpeg, Block);
}

}  // namespace
