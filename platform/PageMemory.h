#pragma once

// Pixel memory straight from the page allocator: anonymous private mappings,
// zero-filled by the system and returned to it at once on release.

#include <cstddef>

// Size bytes of zero-filled read-write pages; nullptr when refused or Size is 0.
void* LxAllocPages(size_t Size);
// Returns memory from LxAllocPages; Size must be the size it was allocated with.
void LxFreePages(void* Memory, size_t Size);
