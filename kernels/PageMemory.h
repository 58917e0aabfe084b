#pragma once

// Pixel memory straight from the page allocator: anonymous private mappings,
// zero-filled by the system and returned to it on release.

#include <cstddef>

// Size bytes of zero-filled read-write pages; nullptr when refused or Size is 0.
// Inside a TLxReusePagesScope on the calling thread the pages of a large block may instead
// be those of a released block of the same size, holding what was left in them.
void* LxAllocPages(size_t Size);
// The same block without its pages: the system maps each page when it is first touched (or
// when LxMapPages asks), so memory that may never be written costs nothing but its addresses.
// Refused as LxAllocPages is; released with LxFreePages.
void* LxReservePages(size_t Size);
// Returns memory from LxAllocPages or LxReservePages; Size must be the size it was allocated with. A few large
// blocks are kept for reuse, marked so that the system takes their pages back first when
// memory runs short (pages it took read as zero again). Until the system needs them they
// still count as the process's resident memory.
void LxFreePages(void* Memory, size_t Size);

// Whether every released large block is kept for reuse (the default: a batch frees and makes
// images of one size over and over) or only those released inside a TLxKeepPagesScope (the
// program: what an edit releases goes back to the system at once, so that the memory it
// shows is what it holds; a closing picture's may serve the next one).
void LxKeepReleasedPages(bool Always);

// While an object lives, large blocks released on this thread are kept for reuse whatever
// LxKeepReleasedPages says.
class TLxKeepPagesScope
{
public:
  TLxKeepPagesScope();
  ~TLxKeepPagesScope();
  TLxKeepPagesScope(const TLxKeepPagesScope&) = delete;
  TLxKeepPagesScope& operator=(const TLxKeepPagesScope&) = delete;

private:
  bool FOuter;
};

// For a caller that writes every byte of what it allocates before anything reads it (an image
// about to be decoded or copied in full): while an object lives, LxAllocPages on this thread
// may reuse a released block rather than have the system clear fresh pages, which costs about
// as much as writing them.
class TLxReusePagesScope
{
public:
  TLxReusePagesScope();
  ~TLxReusePagesScope();
  TLxReusePagesScope(const TLxReusePagesScope&) = delete;
  TLxReusePagesScope& operator=(const TLxReusePagesScope&) = delete;

private:
  bool FOuter;
};

// Releases the blocks kept for reuse.
void LxTrimPages();

// Has the system map every page of [Memory, Memory + Bytes) now, keeping what they hold, in
// pieces: one request holds the process's memory map, and other threads mapping memory
// would wait for all of it. Where the system cannot do it, every page is touched instead.
void LxMapPages(void* Memory, size_t Bytes);

// Whether large blocks are offered huge pages (on by default: they pay off where pixels are
// walked again and again). A process that fills each block once and ends, like a batch run,
// does better without: where the host of a virtual machine takes freed memory back, a fresh
// huge page costs several times what its small pages do.
void LxSetHugePages(bool Use);
