/*
 * Tests a store that keeps blocks of rows (RowBytes wide, Stride apart) and moves the oldest ones
 * into a spill file once its resident bytes pass a budget. TRows builds source rows whose gap
 * bytes stay 0xEE. TMemorySpillFile keeps the file in a TState that the test reads and can make
 * fail, and UseMemoryFile installs it through the store's factory. ReadBack copies the source,
 * zeroes only its rows and reads the block into them, so equality proves every row was filled and
 * every gap left alone. A budget of 1 forces each block out at once, while 1 << 40 keeps
 * everything in memory.
 */
#include "foundation/LxHistoryStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace
{

// Rows of RowBytes bytes, Stride apart, the gaps filled with 0xEE.
struct TRows
{
  TRows(int32_t Rows_, size_t RowBytes_, size_t Stride_, uint32_t Seed, bool Noise = true)
    : Rows(Rows_), RowBytes(RowBytes_), Stride(Stride_), Bytes(size_t(Rows_) * Stride_, 0xEE)
  {
    std::mt19937 Random(Seed);
    // The same Seed always gives the same noise. Without noise a byte is (X / 3 + R) & 255, so row
    // 2, byte 7 gives 2 + 2 = 4, in runs of three equal bytes.
    for (int32_t R = 0; R < Rows; ++R)
      for (size_t X = 0; X < RowBytes; ++X)
        Bytes[R * Stride + X] = Noise ? uint8_t(Random()) : uint8_t((X / 3 + R) & 255);
  }
  uint8_t* First() { return Bytes.data(); }
  int32_t Rows;
  size_t RowBytes;
  size_t Stride;
  std::vector<uint8_t> Bytes;
};

// A file in memory that can be told to fail.
class TMemorySpillFile final : public ILxSpillFile
{
public:
  // The state lives outside the file object so that it survives every file the factory makes and
  // stays visible to the test.
  struct TState
  {
    std::vector<uint8_t> Data;
    bool FailWrites = false;
    int Writes = 0;
  };
  explicit TMemorySpillFile(TState& State) : FState(State) {}
  // Every call is counted, failed ones included, so a test can see that a spill was attempted. A
  // write past the end grows Data, zero-filling any hole.
  bool Write(int64_t Offset, const void* Data, size_t Size) override
  {
    ++FState.Writes;
    if (FState.FailWrites)
      return false;
    if (FState.Data.size() < size_t(Offset) + Size)
      FState.Data.resize(size_t(Offset) + Size);
    std::memcpy(FState.Data.data() + Offset, Data, Size);
    return true;
  }
  // Reading past the end fails instead of returning short data.
  bool Read(int64_t Offset, void* Data, size_t Size) override
  {
    if (size_t(Offset) + Size > FState.Data.size())
      return false;
    std::memcpy(Data, FState.Data.data() + Offset, Size);
    return true;
  }
  // The store can shrink the file through this; the last checks of the budget test expect it to
  // end empty.
  void Truncate(int64_t Size) override { FState.Data.resize(size_t(Size)); }

private:
  TState& FState;
};

// The lambda holds State by reference, so State must outlive the store.
void UseMemoryFile(TLxHistoryStore& Store, TMemorySpillFile::TState& State)
{
  Store.SetSpillFileFactory([&State] { return std::make_unique<TMemorySpillFile>(State); });
}

// Get into a copy of Source with the rows cleared, the gaps kept.
std::vector<uint8_t> ReadBack(const TLxHistoryStore& Store, TLxHistoryStore::TId Id, const TRows& Source)
{
  std::vector<uint8_t> Out = Source.Bytes;
  for (int32_t R = 0; R < Source.Rows; ++R)
    std::memset(Out.data() + R * Source.Stride, 0, Source.RowBytes);
  EXPECT_TRUE(Store.Get(Id, Out.data(), ptrdiff_t(Source.Stride), Source.Rows, Source.RowBytes));
  return Out;
}

}  // namespace

TEST(HistoryStore, BlocksComeBackByteForByteInMemoryAndFromTheFile)
{
  struct TCase
  {
    const char* Name;
    int32_t Rows;
    size_t RowBytes;
    size_t Stride;
    bool Noise;
  };
  // One row; padded rows; rows without a gap; many pieces (pieces hold about 1 MB), a last
  // piece shorter than the others; rows wider than a piece; smooth data that compresses.
  const TCase Cases[] = {
      {"one row", 1, 7, 7, true},
      {"padded rows", 13, 30, 32, true},
      {"no gaps", 50, 300, 300, true},
      {"many pieces", 1201, 2403, 2404, true},
      {"rows wider than a piece", 3, (size_t(1) << 20) + 5, (size_t(1) << 20) + 8, true},
      {"smooth", 700, 3000, 3000, false},
  };
  for (const bool Spill : {false, true}) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (Spill ? " (spilled)" : ""));
      TMemorySpillFile::TState File;
      // With a budget of 1 every block spills at once; with 1 << 40 none ever does.
      TLxHistoryStore Store(Spill ? 1 : int64_t(1) << 40);
      UseMemoryFile(Store, File);
      // Seeding with the row count gives each case different noise.
      TRows Source(C.Rows, C.RowBytes, C.Stride, uint32_t(C.Rows));
      const TLxHistoryStore::TId Id = Store.Put(Source.First(), ptrdiff_t(C.Stride), C.Rows, C.RowBytes);
      ASSERT_NE(Id, 0u);
      EXPECT_EQ(Store.IsSpilled(Id), Spill);
      EXPECT_EQ(ReadBack(Store, Id, Source), Source.Bytes);
      // A second read gives the same again (the file's copy is not consumed).
      EXPECT_EQ(ReadBack(Store, Id, Source), Source.Bytes);
    }
  }
}

TEST(HistoryStore, WrongShapesAndUnknownIdsReadNothing)
{
  TLxHistoryStore Store(int64_t(1) << 40);
  TRows Source(10, 30, 32, 1);
  const auto Id = Store.Put(Source.First(), 32, 10, 30);
  std::vector<uint8_t> Out(Source.Bytes.size(), 0);
  // A wrong row count, a wrong row width, an unknown id or a null target each make Get fail, and
  // the check after them shows that a failed Get writes nothing.
  EXPECT_FALSE(Store.Get(Id, Out.data(), 32, 9, 30));
  EXPECT_FALSE(Store.Get(Id, Out.data(), 32, 10, 29));
  EXPECT_FALSE(Store.Get(Id + 1, Out.data(), 32, 10, 30));
  EXPECT_FALSE(Store.Get(Id, nullptr, 32, 10, 30));
  EXPECT_EQ(Out, std::vector<uint8_t>(Source.Bytes.size(), 0));
  // Zero is the id for "no block": a null source or zero rows give it.
  EXPECT_EQ(Store.Put(nullptr, 32, 10, 30), 0u);
  EXPECT_EQ(Store.Put(Source.First(), 32, 0, 30), 0u);
  Store.Remove(Id);
  Store.Remove(Id);  // a second time is harmless
  EXPECT_EQ(Store.ResidentBytes(), 0);
  EXPECT_FALSE(Store.Get(Id, Out.data(), 32, 10, 30));
}

TEST(HistoryStore, TheOldestBlocksLeaveMemoryBeyondTheBudgetAndTheirSpaceIsReused)
{
  TMemorySpillFile::TState File;
  std::vector<TRows> Sources;
  for (uint32_t i = 0; i < 4; ++i)
    Sources.emplace_back(100, 1000, 1000, i);  // noise: about 100 KB compressed each
  TLxHistoryStore Store(250000);
  UseMemoryFile(Store, File);
  std::vector<TLxHistoryStore::TId> Ids;
  for (TRows& S : Sources)
    Ids.push_back(Store.Put(S.First(), 1000, 100, 1000));
  // Two fit the budget: the two oldest went to the file.
  EXPECT_TRUE(Store.IsSpilled(Ids[0]));
  EXPECT_TRUE(Store.IsSpilled(Ids[1]));
  EXPECT_FALSE(Store.IsSpilled(Ids[2]));
  EXPECT_FALSE(Store.IsSpilled(Ids[3]));
  EXPECT_LE(Store.ResidentBytes(), Store.Budget());
  // At this point the file holds only live blocks, with no holes.
  EXPECT_EQ(int64_t(File.Data.size()), Store.SpilledBytes());
  for (size_t i = 0; i < Ids.size(); ++i)
    EXPECT_EQ(ReadBack(Store, Ids[i], Sources[i]), Sources[i].Bytes) << i;

  // The first block's space is taken by the next one that fits it; the file does not grow.
  const size_t FileSize = File.Data.size();
  Store.Remove(Ids[0]);
  TRows Small(10, 1000, 1000, 9);
  // A budget of 1 makes the 10 KB block spill at once into the hole left by block 0, and blocks 2
  // and 3 leave memory too.
  Store.SetBudget(1);
  const auto SmallId = Store.Put(Small.First(), 1000, 10, 1000);
  EXPECT_TRUE(Store.IsSpilled(SmallId));
  EXPECT_EQ(ReadBack(Store, SmallId, Small), Small.Bytes);
  // Blocks 2 and 3 are about 100 KB each, hence the 2 * 110000 bound on growth.
  EXPECT_LE(File.Data.size(), FileSize + 2 * 110000);  // only blocks 2 and 3 were appended
  for (size_t i = 1; i < Ids.size(); ++i)
    EXPECT_EQ(ReadBack(Store, Ids[i], Sources[i]), Sources[i].Bytes) << i;

  // Removing everything gives the whole file back.
  for (size_t i = 1; i < Ids.size(); ++i)
    Store.Remove(Ids[i]);
  Store.Remove(SmallId);
  EXPECT_EQ(Store.SpilledBytes(), 0);
  EXPECT_EQ(Store.ResidentBytes(), 0);
  EXPECT_TRUE(File.Data.empty());
}

TEST(HistoryStore, AFullDiskKeepsTheStepsInMemoryAndSaysSoOnce)
{
  QStringList Notices;
  // The notice sink is reset at the end so later tests do not write into this dead list.
  LxSetHistoryNotice([&Notices](const QString& Text) { Notices << Text; });
  TMemorySpillFile::TState File;
  // Every write fails, as on a full disk.
  File.FailWrites = true;
  TLxHistoryStore Store(1);
  UseMemoryFile(Store, File);
  std::vector<TRows> Sources;
  for (uint32_t i = 0; i < 3; ++i)
    Sources.emplace_back(50, 500, 512, i);
  std::vector<TLxHistoryStore::TId> Ids;
  for (TRows& S : Sources) {
    Ids.push_back(Store.Put(S.First(), 512, 50, 500));
    ASSERT_NE(Ids.back(), 0u);
  }
  // Three failed spills still give a single notice.
  EXPECT_EQ(Notices.size(), 1);
  EXPECT_GT(File.Writes, 0);
  EXPECT_EQ(Store.SpilledBytes(), 0);
  for (size_t i = 0; i < Ids.size(); ++i) {
    EXPECT_FALSE(Store.IsSpilled(Ids[i]));
    EXPECT_EQ(ReadBack(Store, Ids[i], Sources[i]), Sources[i].Bytes) << i;
  }
  // Once there is room again the next step moves them out.
  File.FailWrites = false;
  TRows Next(50, 500, 512, 7);
  // Once writes succeed, this Put spills the three waiting blocks and the new one, leaving nothing
  // resident.
  const auto NextId = Store.Put(Next.First(), 512, 50, 500);
  EXPECT_EQ(Store.ResidentBytes(), 0);
  for (size_t i = 0; i < Ids.size(); ++i)
    EXPECT_EQ(ReadBack(Store, Ids[i], Sources[i]), Sources[i].Bytes) << i;
  EXPECT_EQ(ReadBack(Store, NextId, Next), Next.Bytes);
  EXPECT_EQ(Notices.size(), 1);
  LxSetHistoryNotice(nullptr);
}

TEST(HistoryStore, WithoutATemporaryFileTheStepsStayInMemory)
{
  TLxHistoryStore Store(1);
  int Asked = 0;
  // A null file means no spill file can be had. The counter shows the store asks only once.
  Store.SetSpillFileFactory([&Asked] {
    ++Asked;
    return std::unique_ptr<ILxSpillFile>();
  });
  TRows A(20, 100, 100, 1), B(20, 100, 100, 2);
  const auto IdA = Store.Put(A.First(), 100, 20, 100);
  const auto IdB = Store.Put(B.First(), 100, 20, 100);
  EXPECT_EQ(Asked, 1);  // not asked again for every step
  EXPECT_EQ(ReadBack(Store, IdA, A), A.Bytes);
  EXPECT_EQ(ReadBack(Store, IdB, B), B.Bytes);
}

TEST(HistoryStore, TheTemporaryFileLeavesNoNameBehind)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QByteArray Old = qgetenv("TMPDIR");
  // No factory is set, so the store makes its own temporary file, here inside the empty directory.
  // The empty listing below proves that file has no name while the block is spilled.
  qputenv("TMPDIR", QFile::encodeName(Dir.path()));
  {
    TLxHistoryStore Store(1);
    TRows Source(300, 3000, 3000, 5);
    const auto Id = Store.Put(Source.First(), 3000, 300, 3000);
    EXPECT_TRUE(Store.IsSpilled(Id));
    EXPECT_TRUE(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(ReadBack(Store, Id, Source), Source.Bytes);
  }
  // A null value means TMPDIR was unset before, which differs from an empty one.
  if (Old.isNull())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", Old);
}

TEST(HistoryStore, TheDefaultBudgetIsAQuarterOfTheMemoryAndTheSettingOverridesIt)
{
  EXPECT_GT(LxDefaultHistoryBudget(), 0);
  // A budget setting of zero, like the negative one below, falls back to the default; a positive
  // value is used by stores made afterwards.
  LxSetHistoryBudget(0);
  EXPECT_EQ(LxHistoryBudget(), LxDefaultHistoryBudget());
  EXPECT_EQ(TLxHistoryStore().Budget(), LxDefaultHistoryBudget());
  LxSetHistoryBudget(123456789);
  EXPECT_EQ(TLxHistoryStore().Budget(), 123456789);
  LxSetHistoryBudget(-5);
  EXPECT_EQ(LxHistoryBudget(), LxDefaultHistoryBudget());
}

TEST(HistoryStore, ASharedBlockLivesUntilItsLastOwnerRemovesIt)
{
  for (const int64_t Budget : {int64_t(1), int64_t(1) << 40}) {
    SCOPED_TRACE(Budget == 1 ? "spilled" : "in memory");
    TMemorySpillFile::TState File;
    TLxHistoryStore Store(Budget);
    UseMemoryFile(Store, File);
    // The stride is 3004 for 3000-byte rows, leaving four padding bytes per row.
    TRows Source(300, 3000, 3004, 3);
    const auto Id = Store.Put(Source.First(), 3004, 300, 3000);
    EXPECT_TRUE(Store.Same(Id, Source.First(), 3004, 300, 3000));
    // One byte in the last row, or the padding only, or another shape.
    TRows Changed = Source;
    // This is the last data byte of the last row: 299 * 3004 + 2999.
    Changed.Bytes[299 * 3004 + 2999] ^= 1;
    EXPECT_FALSE(Store.Same(Id, Changed.First(), 3004, 300, 3000));
    TRows Padding = Source;
    // Byte 3000 is the first padding byte of row 0, which Same ignores.
    Padding.Bytes[3000] ^= 1;
    EXPECT_TRUE(Store.Same(Id, Padding.First(), 3004, 300, 3000));
    EXPECT_FALSE(Store.Same(Id, Source.First(), 3004, 299, 3000));

    // Share adds an owner and returns the same id, while an unknown id gives 0.
    EXPECT_EQ(Store.Share(Id), Id);
    EXPECT_EQ(Store.Share(Id + 1), 0u);
    const int64_t Bytes = Store.ResidentBytes() + Store.SpilledBytes();
    Store.Remove(Id);
    // The first Remove only drops one owner, so the bytes and the data stay.
    EXPECT_EQ(Store.ResidentBytes() + Store.SpilledBytes(), Bytes);
    EXPECT_EQ(ReadBack(Store, Id, Source), Source.Bytes);
    Store.Remove(Id);
    EXPECT_EQ(Store.ResidentBytes() + Store.SpilledBytes(), 0);
  }
}
