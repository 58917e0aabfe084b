#include "platform/PageMemory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

void* LxAllocPages(size_t Size)
{
  if (Size == 0)
    return nullptr;
  // Large images are placed on 2 MB boundaries and offered huge pages: a fresh 72 MB
  // image would otherwise take some 18000 page faults before its first row is written.
  // The mapping is trimmed to exactly Size bytes, so release needs nothing but Size.
  if (Size >= 4 * kHugePage && Size <= SIZE_MAX - kHugePage) {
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
    madvise(reinterpret_cast<void*>(aligned), Size & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    // Fault everything in now, in one call: faults taken while a kernel runs clear whole
    // huge pages through the caches it is working in. Older kernels refuse; that is fine.
    madvise(reinterpret_cast<void*>(aligned), used, MADV_POPULATE_WRITE);
#endif
    return reinterpret_cast<void*>(aligned);
  }
  void* p = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void LxFreePages(void* Memory, size_t Size)
{
  if (Memory && Size)
    munmap(Memory, Size);
}
