// The exchange file's mapping and layout as both deliverables use them, the hand-over's copies
// in and out of a host's rows, starting the program, and the named mutex.
#include "SmallDisk.h"
#include "exchange/FileMapping.h"
#include "exchange/HandOver.h"
#include "exchange/PhotoshopDataInfo.h"
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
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
  TFileMapping Mapping(File, TFileOpen::Create);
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

  TFileMapping Missing(Dir + "/no-folder/file", TFileOpen::Create);
  EXPECT_FALSE(Missing.IsOpen());
  EXPECT_FALSE(Missing.SetSize(10));
  EXPECT_EQ(Missing.MapView(0, 0, FILE_MAP_WRITE), nullptr);
}

TEST_F(ExchangeFileTest, ThreeByTwoImageGivesTheDocumentedBytes)
{
  const TPhotoshopDataInfo Info{32, 3, 5, 7, 3, 2, 9, 3};
  {
    TFileMapping Mapping(File, TFileOpen::Create);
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

bool Exists(const std::string& Path)
{
  struct stat Info;
  return ::lstat(Path.c_str(), &Info) == 0;
}

void WriteFile(const std::string& Path, const std::vector<uint8_t>& Data)
{
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}

TEST_F(ExchangeFileTest, OnlyCreateMakesAFileAndReadersNeverWrite)
{
  struct TCase
  {
    TFileOpen Mode;
    bool Creates;
  };
  for (const TCase& C : {TCase{TFileOpen::Read, false}, TCase{TFileOpen::Write, false}, TCase{TFileOpen::Create, true}}) {
    SCOPED_TRACE(int(C.Mode));
    {
      TFileMapping Mapping(File, C.Mode);
      EXPECT_EQ(Mapping.IsOpen(), C.Creates);
    }
    EXPECT_EQ(Exists(File), C.Creates);
    std::remove(File.c_str());
  }
  // The readers of the hand-over make nothing either.
  uint8_t Pixel[3] = {1, 2, 3};
  EXPECT_EQ(LxCopyExchangeFile(File, Pixel, {32, 3, 0, 0, 1, 1, 3, 3}), TLxExchangeCopy::Unreadable);
  EXPECT_FALSE(LxWriteExchangeFile(File, {32, 3, 0, 0, 1, 1, 3, 3}, Pixel));
  EXPECT_FALSE(Exists(File));

  // A file opened for reading maps for reading only and keeps its size and bytes.
  WriteFile(File, {'P', 'S', 'P', 'F', 9});
  {
    TFileMapping Mapping(File, TFileOpen::Read);
    ASSERT_TRUE(Mapping.IsOpen());
    EXPECT_FALSE(Mapping.SetSize(100));
    EXPECT_EQ(Mapping.MapView(0, 0, FILE_MAP_WRITE), nullptr);
    auto* View = static_cast<const uint8_t*>(Mapping.MapView(0, 0, FILE_MAP_READ));
    ASSERT_NE(View, nullptr);
    EXPECT_EQ(View[4], 9);
    Mapping.UnmapView(const_cast<uint8_t*>(View));
  }
  EXPECT_EQ(Bytes(), (std::vector<uint8_t>{'P', 'S', 'P', 'F', 9}));
  std::remove(File.c_str());

  // Only regular files: a folder is refused, and a pipe neither opens nor waits for a writer.
  const std::string Pipe = Dir + "/pipe";
  ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
  for (const std::string& Path : {Dir, Pipe})
    for (TFileOpen Mode : {TFileOpen::Read, TFileOpen::Write, TFileOpen::Create})
      EXPECT_FALSE(TFileMapping(Path, Mode).IsOpen()) << Path << " " << int(Mode);
  std::remove(Pipe.c_str());
}

TEST_F(ExchangeFileTest, AFileOnAReadOnlyDiskStillReads)
{
  TSmallDisk Disk(64 * 1024);
  if (!Disk.Mounted())
    GTEST_SKIP() << Disk.Why;
  // A one-pixel exchange file as the program writes it back.
  const std::string Path = Disk.Path() + "/PSPF1.tmp";
  std::vector<uint8_t> Data = {'P', 'S', 'P', 'F'};
  const std::vector<uint8_t> Header = Le({32, 3, 0, 0, 1, 1, 4, 3});
  Data.insert(Data.end(), Header.begin(), Header.end());
  Data.insert(Data.end(), {10, 20, 30, 0});
  WriteFile(Path, Data);
  ASSERT_TRUE(Disk.MakeReadOnly());
  uint8_t Pixel[3] = {};
  EXPECT_EQ(LxCopyExchangeFile(Path, Pixel, {32, 3, 0, 0, 1, 1, 3, 3}), TLxExchangeCopy::Copied);
  EXPECT_EQ(std::vector<uint8_t>(Pixel, Pixel + 3), (std::vector<uint8_t>{10, 20, 30}));
  EXPECT_FALSE(TFileMapping(Path, TFileOpen::Write).SetSize(100));
}

// Host rows that end exactly where the last row's pixels do, followed by an unreadable page: a
// read past the host's rectangle ends the test with SIGSEGV instead of passing unnoticed.
class TGuardedRows
{
public:
  explicit TGuardedRows(size_t Bytes)
  {
    const size_t Page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t Pages = (Bytes + Page - 1) / Page;
    FLength = (Pages + 1) * Page;
    FBase = static_cast<uint8_t*>(::mmap(nullptr, FLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (FBase == MAP_FAILED) {
      FBase = nullptr;
      return;
    }
    ::mprotect(FBase + Pages * Page, Page, PROT_NONE);
    Start = FBase + Pages * Page - Bytes;
  }
  ~TGuardedRows()
  {
    if (FBase)
      ::munmap(FBase, FLength);
  }
  uint8_t* Start = nullptr;

private:
  uint8_t* FBase = nullptr;
  size_t FLength = 0;
};

TEST_F(ExchangeFileTest, TheHandOverStaysInsideTheHostsRectangle)
{
  // The selection starts one pixel in and leaves two pixels on its right; the host pads its
  // rows by an odd number of bytes. Inside, the program inverts red, green and blue.
  constexpr int Height = 3, Left = 1, RightMargin = 2, Padding = 5;
  constexpr uint8_t Outside = 0xA5, FilePadding = 0xEE;
  auto Value = [](int x, int y, int c) { return uint8_t(17 * x + 5 * y + 3 * c + 1); };
  for (int Planes : {3, 4})
    for (int Width = 1; Width <= 9; ++Width)
      // How the program writes back: three planes at its stride (a multiple of four bytes), or
      // the host's planes with rows padded by seven bytes.
      for (bool ProgramsWay : {true, false}) {
        SCOPED_TRACE("planes " + std::to_string(Planes) + ", width " + std::to_string(Width) +
                     (ProgramsWay ? ", program's rows" : ", padded rows"));
        const int ImageWidth = Left + Width + RightMargin;
        const int RowBytes = ImageWidth * Planes + Padding;
        // The whole host image, and the byte that belongs at each of its offsets.
        auto Expected = [&](size_t Offset, bool Inverted) {
          const int y = int(Offset / size_t(RowBytes)), i = int(Offset % size_t(RowBytes));
          if (i >= ImageWidth * Planes)
            return Outside;
          const int x = i / Planes, c = i % Planes;
          const bool Inside = x >= Left && x < Left + Width;
          const bool Changed = Inside && (c < 3 || !ProgramsWay);
          return Inverted && Changed ? uint8_t(255 - Value(x, y, c)) : Value(x, y, c);
        };
        const size_t Start = size_t(Left) * size_t(Planes);
        // The host hands the rectangle only: from its first pixel to its last.
        const size_t HostBytes = size_t(Height - 1) * size_t(RowBytes) + size_t(Width) * size_t(Planes);
        TGuardedRows Source(HostBytes);
        ASSERT_TRUE(Source.Start);
        for (size_t i = 0; i < HostBytes; ++i)
          Source.Start[i] = Expected(Start + i, false);

        std::remove(File.c_str());
        WriteFile(File, {});
        const TPhotoshopDataInfo Info{32, 3, Left, 0, Width, Height, RowBytes, Planes};
        ASSERT_TRUE(LxWriteExchangeFile(File, Info, Source.Start));
        // Unpadded rows of the rectangle's pixels.
        std::vector<uint8_t> Written = Bytes();
        const int FileRow = Width * Planes;
        ASSERT_EQ(Written.size(), size_t(36 + FileRow * Height));
        EXPECT_EQ(Le({32, 3, Left, 0, Width, Height, FileRow, Planes}),
                  std::vector<uint8_t>(Written.begin() + 4, Written.begin() + 36));
        for (int y = 0; y < Height; ++y)
          for (int i = 0; i < FileRow; ++i)
            ASSERT_EQ(Written[size_t(36 + y * FileRow + i)], Value(Left + i / Planes, y, i % Planes)) << y << " " << i;

        // The program's answer, from what it read.
        const int BackPlanes = ProgramsWay ? 3 : Planes;
        const int BackRow = ProgramsWay ? (Width * 3 + 3) / 4 * 4 : Width * Planes + 7;
        {
          TFileMapping Mapping(File, TFileOpen::Write);
          uint8_t* Back = LxBeginExchangeFile(Mapping, {32, 3, 0, 0, Width, Height, BackRow, BackPlanes});
          ASSERT_NE(Back, nullptr);
          for (int y = 0; y < Height; ++y)
            for (int i = 0; i < BackRow; ++i)
              Back[y * BackRow + i] = i < Width * BackPlanes
                                          ? uint8_t(255 - Value(Left + i / BackPlanes, y, i % BackPlanes))
                                          : FilePadding;
          Mapping.UnmapView(Back - LxExchangePixelOffset);
        }
        std::vector<uint8_t> Target(size_t(Height) * size_t(RowBytes));
        for (size_t i = 0; i < Target.size(); ++i)
          Target[i] = Expected(i, false);
        ASSERT_EQ(LxCopyExchangeFile(File, Target.data() + Start, Info), TLxExchangeCopy::Copied);
        for (size_t i = 0; i < Target.size(); ++i)
          ASSERT_EQ(Target[i], Expected(i, true)) << "pixel " << (i % size_t(RowBytes)) / size_t(Planes) << ","
                                                   << i / size_t(RowBytes) << " byte " << i % size_t(RowBytes);
      }
}

TEST_F(ExchangeFileTest, AHostLayoutThatCannotHoldTheImageGetsNothing)
{
  WriteFile(File, {});
  const uint8_t Pixels[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(LxWriteExchangeFile(File, {32, 3, 0, 0, 2, 1, 6, 3}, Pixels));
  struct TCase
  {
    const char* Name;
    TPhotoshopDataInfo Out;
  };
  const TCase Cases[] = {
    {"rows shorter than their pixels", {32, 3, 0, 0, 2, 1, 5, 3}},
    {"fewer than three planes", {32, 3, 0, 0, 2, 1, 6, 2}},
    {"another width", {32, 3, 0, 0, 1, 1, 6, 3}},
    {"another mode", {32, 1, 0, 0, 2, 1, 6, 3}},
  };
  for (const TCase& C : Cases) {
    uint8_t Target[8] = {};
    EXPECT_EQ(LxCopyExchangeFile(File, Target, C.Out), TLxExchangeCopy::Mismatch) << C.Name;
    EXPECT_EQ(std::vector<uint8_t>(Target, Target + 8), std::vector<uint8_t>(8, 0)) << C.Name;
  }
  // Nothing that is no image is written.
  EXPECT_FALSE(LxWriteExchangeFile(File, {32, 3, 0, 0, 2, 1, 5, 3}, Pixels));
  EXPECT_FALSE(LxWriteExchangeFile(File, {32, 3, 0, 0, -2, 1, 6, 3}, Pixels));
}

TEST_F(ExchangeFileTest, AFullDiskIsAFailureNotASignal)
{
  TSmallDisk Disk(64 * 1024);
  if (!Disk.Mounted())
    GTEST_SKIP() << Disk.Why;
  const std::string Path = GetTempFile(Disk.Path(), "PSPF");
  ASSERT_FALSE(Path.empty());
  // 200 x 120 pixels of three bytes: 72000 bytes, more than the disk holds.
  std::vector<uint8_t> Pixels(200 * 120 * 3, 7);
  EXPECT_FALSE(LxWriteExchangeFile(Path, {32, 3, 0, 0, 200, 120, 600, 3}, Pixels.data()));
  struct stat Info;
  ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_size, 0);

  // A file that fits keeps its bytes when it cannot grow.
  ASSERT_TRUE(LxWriteExchangeFile(Path, {32, 3, 0, 0, 100, 100, 300, 3}, Pixels.data()));
  const uint64_t Size = 36 + 30000;
  TFileMapping Mapping(Path, TFileOpen::Write);
  EXPECT_FALSE(Mapping.SetSize(200 * 1024));
  EXPECT_EQ(Mapping.Size(), Size);
  EXPECT_FALSE(LxBeginExchangeFile(Mapping, {32, 3, 0, 0, 200, 120, 600, 3}));
  EXPECT_EQ(Mapping.Size(), Size);
  auto* View = static_cast<const uint8_t*>(Mapping.MapView(0, 0, FILE_MAP_READ));
  ASSERT_NE(View, nullptr);
  EXPECT_EQ(View[Size - 1], 7);
  Mapping.UnmapView(const_cast<uint8_t*>(View));
  std::remove(Path.c_str());
}

// A shell script as the program: LxRunProgram passes it the one argument.
class RunProgramTest : public ExchangeFileTest
{
protected:
  int Run(const std::string& Script)
  {
    const std::string Path = Dir + "/script";
    std::ofstream(Path) << Script;
    int Error = -1, ExitCode = 99;
    EXPECT_TRUE(LxRunProgram("/bin/sh", Dir, Path, nullptr, nullptr, Error, ExitCode));
    EXPECT_EQ(Error, 0);
    std::remove(Path.c_str());
    return ExitCode;
  }
};

TEST_F(RunProgramTest, TheProgramInheritsNoDescriptorOfTheHost)
{
  const int Open = ::open("/dev/null", O_RDONLY);  // inheritable, as a careless host leaves it
  ASSERT_GE(Open, 3);
  EXPECT_EQ(Run("test -e /proc/$$/fd/" + std::to_string(Open) + " && exit 1; test -e /proc/$$/fd/2 || exit 2; exit 0"),
            0);
  ::close(Open);
}

TEST_F(RunProgramTest, AnIgnoredChildSignalLosesTheExitCodeAndTheFileDecides)
{
  EXPECT_EQ(Run("exit 7"), 7);
  struct sigaction Ignore = {}, Previous = {};
  Ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &Ignore, &Previous), 0);
  const int Lost = Run("exit 0");
  ::sigaction(SIGCHLD, &Previous, nullptr);
  EXPECT_EQ(Lost, LxExitCodeLost);

  // Without the exit code, the file tells: untouched means Cancel, rewritten means OK.
  const uint8_t Pixels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 9, 10, 11, 12, 13, 14};
  const TPhotoshopDataInfo Info{32, 3, 3, 4, 2, 2, 8, 3};  // rows of six bytes, eight apart
  WriteFile(File, {});
  ASSERT_TRUE(LxWriteExchangeFile(File, Info, Pixels));
  struct TCase
  {
    int ExitCode;
    bool Rewrite;
    bool WroteBack;
  };
  const TCase Cases[] = {
    {0, false, true}, {255, true, false}, {-1, true, false}, {LxExitCodeLost, false, false}, {LxExitCodeLost, true, true},
  };
  for (const TCase& C : Cases) {
    std::vector<uint8_t> Before = Bytes();
    if (C.Rewrite) {
      std::vector<uint8_t> After = Before;
      After.at(36) ^= 1;
      WriteFile(File, After);
    }
    EXPECT_EQ(LxProgramWroteBack(C.ExitCode, File, Info, Pixels), C.WroteBack) << C.ExitCode << " " << C.Rewrite;
    WriteFile(File, Before);
  }
  std::remove(File.c_str());
  EXPECT_FALSE(LxProgramWroteBack(LxExitCodeLost, File, Info, Pixels));
}

TEST(NamedMutexTest, TheNameGoesWithItsHolder)
{
  const std::string Name = "HalvoraExchangeTest" + std::to_string(::getpid());
  auto Named = [&] {
    sem_t* S = sem_open(("/" + Name).c_str(), 0);
    if (S == SEM_FAILED)
      return false;
    sem_close(S);
    return true;
  };
  {
    TLxNamedMutex First, Second;
    ASSERT_TRUE(First.Create(Name));
    ASSERT_TRUE(Second.Create(Name));
    EXPECT_TRUE(Named());
    // One holder going removes the name; the other's handle stays valid, and the next holder
    // makes the name again.
    Second.Release();
    EXPECT_FALSE(Second.Exists());
    EXPECT_FALSE(Named());
    EXPECT_TRUE(First.Exists());
    TLxNamedMutex Third;
    ASSERT_TRUE(Third.Create(Name));
    EXPECT_TRUE(Named());
  }
  EXPECT_FALSE(Named());
}

} // namespace
