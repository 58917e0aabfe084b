// Pixel memory: zero-filled unless the caller asked for reuse, released large blocks handed
// out again only inside a reuse scope on the same thread, and only for the same size.
#include "kernels/PageMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr size_t kLarge = size_t(9) << 20;  // above the size from which blocks are kept

bool AllZero(const void* Memory, size_t Size)
{
  const auto* p = static_cast<const uint8_t*>(Memory);
  for (size_t i = 0; i < Size; i += 4096)
    if (p[i] != 0 || p[i + 4095 < Size ? i + 4095 : Size - 1] != 0)
      return false;
  return true;
}

void* Dirty(size_t Size)
{
  void* p = LxAllocPages(Size);
  if (p)
    std::memset(p, 0x5A, Size);
  return p;
}

class PageMemoryTest : public ::testing::Test
{
protected:
  void SetUp() override { LxTrimPages(); }
  void TearDown() override { LxTrimPages(); }
};

}  // namespace

TEST_F(PageMemoryTest, OutsideAScopeMemoryIsAlwaysZeroFilled)
{
  for (const size_t Size : {size_t(1), size_t(4096 * 3 + 5), kLarge, kLarge + 12345}) {
    void* Old = Dirty(Size);
    ASSERT_NE(Old, nullptr) << Size;
    LxFreePages(Old, Size);
    void* Fresh = LxAllocPages(Size);
    ASSERT_NE(Fresh, nullptr) << Size;
    EXPECT_TRUE(AllZero(Fresh, Size)) << Size;
    LxFreePages(Fresh, Size);
  }
  EXPECT_EQ(LxAllocPages(0), nullptr);
}

// Resident memory of the process in bytes.
size_t Resident()
{
  size_t pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu %zu", &pages, &resident) != 2)
      resident = 0;
    std::fclose(f);
  }
  return resident * 4096;
}

// A reserved block takes no pages until written, is zero-filled even where a reuse scope
// would hand out a released block, and is refused where an allocation is.
TEST_F(PageMemoryTest, ReservedBlocksTakePagesOnlyWhenWritten)
{
  void* Old = Dirty(kLarge);
  ASSERT_NE(Old, nullptr);
  LxFreePages(Old, kLarge);
  {
    TLxReusePagesScope Scope;
    void* Fresh = LxReservePages(kLarge);
    ASSERT_NE(Fresh, nullptr);
    EXPECT_TRUE(AllZero(Fresh, kLarge));
    LxFreePages(Fresh, kLarge);
  }
  const size_t Size = size_t(256) << 20;
  const size_t Before = Resident();
  auto* P = static_cast<uint8_t*>(LxReservePages(Size));
  ASSERT_NE(P, nullptr);
  EXPECT_LT(Resident(), Before + (size_t(16) << 20));
  P[Size - 1] = 7;
  LxMapPages(P, Size / 2);
  EXPECT_GT(Resident(), Before + Size / 2 - (size_t(16) << 20));
  EXPECT_EQ(P[Size - 1], 7);
  LxFreePages(P, Size);
  EXPECT_EQ(LxReservePages(0), nullptr);
  EXPECT_EQ(LxReservePages(SIZE_MAX / 2), nullptr);
}

TEST_F(PageMemoryTest, AScopeReusesReleasedBlocksOfTheSameSizeOnItsThreadOnly)
{
  void* Blocks[3];
  for (void*& b : Blocks)
    b = Dirty(kLarge);
  for (void* b : Blocks)
    LxFreePages(b, kLarge);

  // Another thread's scope does not make this thread's allocations reuse.
  void* Here = nullptr;
  {
    std::thread Other([] { TLxReusePagesScope Scope; });
    Other.join();
    Here = LxAllocPages(kLarge);
    ASSERT_NE(Here, nullptr);
    EXPECT_TRUE(AllZero(Here, kLarge));
    std::memset(Here, 0x5A, kLarge);
    LxFreePages(Here, kLarge);  // now the newest kept block; the oldest went back
  }
  {
    TLxReusePagesScope Scope;
    void* Other = LxAllocPages(kLarge + 4096);  // no kept block of that size
    ASSERT_NE(Other, nullptr);
    EXPECT_TRUE(AllZero(Other, kLarge + 4096));
    LxFreePages(Other, kLarge + 4096);
    void* Reused = LxAllocPages(kLarge);
    ASSERT_NE(Reused, nullptr);
    // The newest block of the size, with its old contents (or zeros where the system took
    // pages back); its user writes it over in full.
    EXPECT_EQ(Reused, Here);
    const uint8_t First = *static_cast<uint8_t*>(Reused);
    EXPECT_TRUE(First == 0x5A || First == 0);
    std::memset(Reused, 1, kLarge);
    LxFreePages(Reused, kLarge);
  }
  // The scope has ended.
  void* After = LxAllocPages(kLarge);
  ASSERT_NE(After, nullptr);
  EXPECT_TRUE(AllZero(After, kLarge));
  LxFreePages(After, kLarge);
}

// Where only blocks released inside a keep scope are kept (the program), a block released
// elsewhere goes back to the system and cannot be reused; one released inside the scope can.
TEST_F(PageMemoryTest, OutsideAKeepScopeTheProgramKeepsNoReleasedBlock)
{
  LxKeepReleasedPages(false);
  void* Edit = Dirty(kLarge);
  ASSERT_NE(Edit, nullptr);
  LxFreePages(Edit, kLarge);
  void* Closed = Dirty(kLarge);
  ASSERT_NE(Closed, nullptr);
  {
    TLxKeepPagesScope Keep;
    LxFreePages(Closed, kLarge);
  }
  {
    TLxReusePagesScope Scope;
    void* First = LxAllocPages(kLarge);
    void* Second = LxAllocPages(kLarge);
    EXPECT_EQ(First, Closed);
    ASSERT_NE(Second, nullptr);
    EXPECT_TRUE(AllZero(Second, kLarge));  // fresh pages: the edit's block was not kept
    LxFreePages(Second, kLarge);
    LxFreePages(First, kLarge);
  }
  LxKeepReleasedPages(true);
}

TEST_F(PageMemoryTest, TrimmedBlocksAreNotReused)
{
  LxFreePages(Dirty(kLarge), kLarge);
  LxTrimPages();
  TLxReusePagesScope Scope;
  void* p = LxAllocPages(kLarge);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(AllZero(p, kLarge));
  LxFreePages(p, kLarge);
}

namespace {

// Mapping a range ahead keeps every byte: pages written before, pages never touched, and a
// range that starts and ends inside pages.
TEST(PageMemoryMapping, MappingKeepsWhatThePagesHold)
{
  const size_t size = size_t(20) << 20;
  auto* p = static_cast<uint8_t*>(LxAllocPages(size));
  ASSERT_NE(p, nullptr);
  for (size_t i = 0; i < size / 2; i += 1000)
    p[i] = static_cast<uint8_t>(i / 1000 + 1);
  LxMapPages(p + 123, size - 4567);
  LxMapPages(nullptr, 100);
  for (size_t i = 0; i < size / 2; i += 1000)
    ASSERT_EQ(p[i], static_cast<uint8_t>(i / 1000 + 1)) << i;
  EXPECT_TRUE(AllZero(p + size / 2, size / 2));
  LxFreePages(p, size);
  LxTrimPages();
}

}  // namespace
