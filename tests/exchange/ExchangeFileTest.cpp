// The exchange file's mapping and layout as both deliverables use them.
#include "exchange/FileMapping.h"
#include "exchange/PhotoshopDataInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class ExchangeFileTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char Template[] = "/tmp/exchange-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(Template));
    Dir = Template;
    File = Dir + "/PSPF1.tmp";
  }
  void TearDown() override
  {
    std::remove(File.c_str());
    ::rmdir(Dir.c_str());
  }
  std::vector<uint8_t> Bytes() const
  {
    std::ifstream In(File, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  }

  std::string Dir, File;
};

std::vector<uint8_t> Le(std::initializer_list<int32_t> Values)
{
  std::vector<uint8_t> Out;
  for (int32_t V : Values)
    for (int i = 0; i < 4; ++i)
      Out.push_back(uint8_t(uint32_t(V) >> (8 * i)));
  return Out;
}

TEST_F(ExchangeFileTest, AnEmptyFileMapsOnlyAfterItGetsASize)
{
  TFileMapping Mapping(File);
  ASSERT_TRUE(Mapping.IsOpen());
  EXPECT_EQ(Mapping.Size(), 0u);
  EXPECT_EQ(Mapping.MapView(0, 0, FILE_MAP_WRITE), nullptr);
  ASSERT_TRUE(Mapping.SetSize(100));
  auto* View = static_cast<uint8_t*>(Mapping.MapView(0, 0, FILE_MAP_WRITE));
  ASSERT_NE(View, nullptr);
  EXPECT_EQ(Mapping.ViewSize(View), 100u);
  View[99] = 7;
  // One view at a time; a second one and a resize wait for the first to go.
  EXPECT_EQ(Mapping.MapView(0, 0, FILE_MAP_WRITE), nullptr);
  EXPECT_FALSE(Mapping.SetSize(10));
  EXPECT_TRUE(Mapping.UnmapView(View));
  EXPECT_FALSE(Mapping.UnmapView(View));
  // Truncating: a reader afterwards sees only the new size.
  ASSERT_TRUE(Mapping.SetSize(10));
  EXPECT_EQ(Bytes().size(), 10u);
  // An offset inside the file maps the rest of it; past the end nothing.
  View = static_cast<uint8_t*>(Mapping.MapView(4, 0, FILE_MAP_WRITE));
  ASSERT_NE(View, nullptr);
  EXPECT_EQ(Mapping.ViewSize(View), 6u);
  Mapping.UnmapView(View);
  EXPECT_EQ(Mapping.MapView(10, 0, FILE_MAP_WRITE), nullptr);
  EXPECT_EQ(Mapping.MapView(0, 11, FILE_MAP_WRITE), nullptr);

  TFileMapping Missing(Dir + "/no-folder/file");
  EXPECT_FALSE(Missing.IsOpen());
  EXPECT_FALSE(Missing.SetSize(10));
  EXPECT_EQ(Missing.MapView(0, 0, FILE_MAP_WRITE), nullptr);
}

TEST_F(ExchangeFileTest, ThreeByTwoImageGivesTheDocumentedBytes)
{
  const TPhotoshopDataInfo Info{32, 3, 5, 7, 3, 2, 9, 3};
  {
    TFileMapping Mapping(File);
    uint8_t* Pixels = LxBeginExchangeFile(Mapping, Info);
    ASSERT_NE(Pixels, nullptr);
    for (int i = 0; i < 18; ++i)
      Pixels[i] = uint8_t(100 + i);
    EXPECT_TRUE(Mapping.UnmapView(Pixels - LxExchangePixelOffset));
  }
  std::vector<uint8_t> Expected = {'P', 'S', 'P', 'F'};
  const std::vector<uint8_t> Header = Le({32, 3, 5, 7, 3, 2, 9, 3});
  Expected.insert(Expected.end(), Header.begin(), Header.end());
  for (int i = 0; i < 18; ++i)
    Expected.push_back(uint8_t(100 + i));
  EXPECT_EQ(Bytes(), Expected);

  TPhotoshopDataInfo Read;
  EXPECT_EQ(LxCheckExchangeFile(Expected.data(), Expected.size(), LxExchangePixelOffset, Read),
            TLxExchangeCheck::Accepted);
  EXPECT_EQ(std::memcmp(&Read, &Info, sizeof(Info)), 0);
}

TEST_F(ExchangeFileTest, HeadersThatDoNotFitTheirFileAreRefused)
{
  struct TCase
  {
    const char* Name;
    std::vector<int32_t> Header;  // HeaderSize .. Planes
    size_t PixelBytes;            // bytes after offset 36
    int64_t PixelOffset;          // -1: 4 + HeaderSize
    TLxExchangeCheck Expected;
  };
  const TCase Cases[] = {
    {"exact", {32, 3, 0, 0, 3, 2, 9, 3}, 18, 36, TLxExchangeCheck::Accepted},
    {"padded rows, four planes", {32, 3, 0, 0, 2, 2, 12, 4}, 24, 36, TLxExchangeCheck::Accepted},
    {"one byte short", {32, 3, 0, 0, 3, 2, 9, 3}, 17, 36, TLxExchangeCheck::Damaged},
    {"two planes", {32, 3, 0, 0, 3, 2, 9, 2}, 18, 36, TLxExchangeCheck::Damaged},
    {"zero width", {32, 3, 0, 0, 0, 2, 9, 3}, 18, 36, TLxExchangeCheck::Damaged},
    {"negative height", {32, 3, 0, 0, 3, -2, 9, 3}, 18, 36, TLxExchangeCheck::Damaged},
    {"rows shorter than their pixels", {32, 3, 0, 0, 4, 2, 9, 3}, 18, 36, TLxExchangeCheck::Damaged},
    {"rows overflowing 32 bits", {32, 3, 0, 0, 1, 0x7fffffff, 0x7fffffff, 3}, 18, 36, TLxExchangeCheck::Damaged},
    // The plug-in reads at 4 + HeaderSize: a larger header pushes the rows past the end.
    {"header size moves the rows", {40, 3, 0, 0, 3, 2, 9, 3}, 18, -1, TLxExchangeCheck::Damaged},
    {"header size below 32", {16, 3, 0, 0, 3, 2, 9, 3}, 18, -1, TLxExchangeCheck::Damaged},
  };
  for (const TCase& C : Cases) {
    std::vector<uint8_t> Data = {'P', 'S', 'P', 'F'};
    for (int32_t V : C.Header) {
      const std::vector<uint8_t> B = Le({V});
      Data.insert(Data.end(), B.begin(), B.end());
    }
    Data.resize(36 + C.PixelBytes, 1);
    TPhotoshopDataInfo Info;
    EXPECT_EQ(LxCheckExchangeFile(Data.data(), Data.size(), C.PixelOffset, Info), C.Expected) << C.Name;
  }
  // Too short for the header, or another signature.
  const uint8_t Short[] = {'P', 'S', 'P', 'F', 32, 0, 0, 0};
  TPhotoshopDataInfo Info;
  EXPECT_EQ(LxCheckExchangeFile(Short, sizeof(Short), 36, Info), TLxExchangeCheck::Damaged);
  const uint8_t Other[40] = {'P', 'S', 'P', 'G'};
  EXPECT_EQ(LxCheckExchangeFile(Other, sizeof(Other), 36, Info), TLxExchangeCheck::NotExchange);
  EXPECT_EQ(LxCheckExchangeFile(Other, 3, 36, Info), TLxExchangeCheck::NotExchange);
}

TEST_F(ExchangeFileTest, TheExifTrailerCountsOnlyFarEnoughFromTheEnd)
{
  const TPhotoshopDataInfo Info{32, 3, 0, 0, 1, 1, 4, 3};
  auto Make = [&](uint32_t Length, size_t Tail) {
    std::vector<uint8_t> Data(48 + Tail, 9);
    std::memcpy(Data.data(), "PSPF", 4);
    std::memcpy(Data.data() + 4, &Info, sizeof(Info));
    std::memcpy(Data.data() + 40, "EXIF", 4);
    std::memcpy(Data.data() + 44, &Length, 4);
    return Data;
  };
  uint32_t Length = 0;
  // At least 497 bytes from the tag to the end of the file (E - 4 + 500 < size).
  std::vector<uint8_t> Data = Make(400, 488);
  EXPECT_EQ(LxExchangeExifTrailer(Data.data(), Data.size(), Info, Length), nullptr);
  Data = Make(400, 489);
  EXPECT_EQ(LxExchangeExifTrailer(Data.data(), Data.size(), Info, Length), Data.data() + 48);
  EXPECT_EQ(Length, 400u);
  // A length past the end of the file, or another tag, is no trailer.
  Data = Make(490, 489);
  EXPECT_EQ(LxExchangeExifTrailer(Data.data(), Data.size(), Info, Length), nullptr);
  Data = Make(400, 489);
  Data[40] = 'X';
  EXPECT_EQ(LxExchangeExifTrailer(Data.data(), Data.size(), Info, Length), nullptr);
}

} // namespace
