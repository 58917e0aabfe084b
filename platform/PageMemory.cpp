#include "platform/PageMemory.h"

#include <sys/mman.h>

void* LxAllocPages(size_t Size)
{
  if (Size == 0)
    return nullptr;
  // MAP_NORESERVE is not used: a refused commit must show here, not as a later fault.
  void* p = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void LxFreePages(void* Memory, size_t Size)
{
  if (Memory && Size)
    munmap(Memory, Size);
}
