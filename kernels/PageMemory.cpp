#include "kernels/PageMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kLargeBlock = 4 * kHugePage;

thread_local bool tReuse = false;
thread_local bool tKeep = false;
std::atomic<bool> gHugePages{true};
std::atomic<bool> gKeepAlways{true};

// Released large blocks, newest last. Three: the image, original and working copy of one
// document, so that opening the next picture of a series reuses those of the last.
struct TKeptBlocks {
  static constexpr int kCount = 3;
  std::mutex Lock;
  void* Memory[kCount] = {};
  size_t Size[kCount] = {};
  int Used = 0;
};

TKeptBlocks& Kept()
{
  static TKeptBlocks* kept = new TKeptBlocks;  // never destroyed: frees may come late at exit
  return *kept;
}

void* TakeKept(size_t Size)
{
  TKeptBlocks& k = Kept();
  std::lock_guard<std::mutex> lock(k.Lock);
  for (int i = k.Used - 1; i >= 0; --i) {
    if (k.Size[i] != Size)
      continue;
    void* p = k.Memory[i];
    for (int j = i + 1; j < k.Used; ++j) {
      k.Memory[j - 1] = k.Memory[j];
      k.Size[j - 1] = k.Size[j];
    }
    --k.Used;
    return p;
  }
  return nullptr;
}

}  // namespace

TLxReusePagesScope::TLxReusePagesScope() : FOuter(tReuse)
{
  tReuse = true;
}

TLxReusePagesScope::~TLxReusePagesScope()
{
  tReuse = FOuter;
}

TLxKeepPagesScope::TLxKeepPagesScope() : FOuter(tKeep)
{
  tKeep = true;
}

TLxKeepPagesScope::~TLxKeepPagesScope()
{
  tKeep = FOuter;
}

void LxKeepReleasedPages(bool Always)
{
  gKeepAlways.store(Always);
}

namespace {

void* MapPages(size_t Size, bool Populate)
{
  // Large images are placed on 2 MB boundaries and offered huge pages: a fresh 72 MB
  // image would otherwise take some 18000 page faults before its first row is written.
  // The mapping is trimmed to exactly Size bytes, so release needs nothing but Size.
  if (Size >= kLargeBlock && Size <= SIZE_MAX - kHugePage) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t used = (Size + page - 1) / page * page;
    const size_t total = used + kHugePage;
    void* raw = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
      return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    const size_t head = aligned - start;
    const size_t tail = total - head - used;
    if (head)
      munmap(raw, head);
    if (tail)
      munmap(reinterpret_cast<void*>(aligned + used), tail);
#ifdef MADV_HUGEPAGE
    if (gHugePages.load(std::memory_order_relaxed))
      madvise(reinterpret_cast<void*>(aligned), Size & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    // Fault everything in now: faults taken while a kernel runs clear whole huge pages
    // through the caches it is working in.
    if (Populate)
      LxMapPages(reinterpret_cast<void*>(aligned), used);
    return reinterpret_cast<void*>(aligned);
  }
  void* p = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

void* LxAllocPages(size_t Size)
{
  if (Size == 0)
    return nullptr;
  if (tReuse && Size >= kLargeBlock) {
    if (void* p = TakeKept(Size))
      return p;
  }
  return MapPages(Size, true);
}

void* LxReservePages(size_t Size)
{
  return Size == 0 ? nullptr : MapPages(Size, false);
}

void LxFreePages(void* Memory, size_t Size)
{
  if (!Memory || !Size)
    return;
#ifdef MADV_FREE
  if (Size >= kLargeBlock && (tKeep || gKeepAlways.load(std::memory_order_relaxed))) {
    // The pages stay mapped but the system may take them whenever it needs memory, without
    // writing them anywhere; a block whose marking is refused is unmapped as before.
    if (madvise(Memory, Size, MADV_FREE) == 0) {
      void* oldest = nullptr;
      size_t oldestSize = 0;
      {
        TKeptBlocks& k = Kept();
        std::lock_guard<std::mutex> lock(k.Lock);
        if (k.Used == TKeptBlocks::kCount) {
          oldest = k.Memory[0];
          oldestSize = k.Size[0];
          for (int j = 1; j < k.Used; ++j) {
            k.Memory[j - 1] = k.Memory[j];
            k.Size[j - 1] = k.Size[j];
          }
          --k.Used;
        }
        k.Memory[k.Used] = Memory;
        k.Size[k.Used] = Size;
        ++k.Used;
      }
      if (oldest)
        munmap(oldest, oldestSize);
      return;
    }
  }
#endif
  munmap(Memory, Size);
}

void LxTrimPages()
{
  TKeptBlocks& k = Kept();
  std::lock_guard<std::mutex> lock(k.Lock);
  for (int i = 0; i < k.Used; ++i)
    munmap(k.Memory[i], k.Size[i]);
  k.Used = 0;
}

void LxSetHugePages(bool Use)
{
  gHugePages.store(Use);
}

void LxMapPages(void* Memory, size_t Bytes)
{
  if (!Memory || !Bytes)
    return;
  const long pageSize = sysconf(_SC_PAGESIZE);
  const size_t page = pageSize > 0 ? static_cast<size_t>(pageSize) : 4096;
  // The requests start on page boundaries.
  const uintptr_t start = reinterpret_cast<uintptr_t>(Memory) / page * page;
  const uintptr_t end = reinterpret_cast<uintptr_t>(Memory) + Bytes;
  for (uintptr_t at = start; at < end; at += kLargeBlock) {
    const size_t length = std::min<size_t>(kLargeBlock, end - at);
#ifdef MADV_POPULATE_WRITE
    if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) == 0)
      continue;
#endif
    volatile char* p = reinterpret_cast<char*>(at);
    for (size_t b = 0; b < length; b += page)
      p[b] = p[b];
  }
}
