#include "kernels/QuickAverage.h"

#include "kernels/LxCpuFeatures.h"
#include "kernels/LxParallel.h"
#include "kernels/LxProgress.h"
#include "kernels/PageMemory.h"
#include "kernels/QuickAverageSimd.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sys/mman.h>

namespace {

// Counts are kept exactly in single precision.
constexpr int32_t MaxExtent = (1 << 24) - 1;
constexpr int32_t MaxByteCols = kQuickAverageMaxByteCols;

std::atomic<TQuickAverageKernel> GKernel{TQuickAverageKernel::Auto};

bool HasAvx512()
{
  return LxCpuFeatures().HasAvx512BWDQVL();
}

bool HasAvx2()
{
  return LxCpuFeatures().HasAvx2();
}

TQuickAverageKernel Resolve(TQuickAverageKernel Wanted)
{
  if (Wanted == TQuickAverageKernel::Auto || Wanted == TQuickAverageKernel::Avx512) {
    if (HasAvx512())
      return TQuickAverageKernel::Avx512;
    Wanted = TQuickAverageKernel::Avx2;
  }
  if (Wanted == TQuickAverageKernel::Avx2 && HasAvx2())
    return TQuickAverageKernel::Avx2;
  return TQuickAverageKernel::Portable;
}

struct TKernelSet
{
  int (*BlockLines)();
  void (*FirstPassBlock)(const float*, float*, size_t, int32_t, int32_t, float*);
  void (*SecondPassColumns)(const float*, float*, size_t, int32_t, int32_t, int32_t, bool, float);
  decltype(&QuickAveragePortable::SweepBytes) SweepBytes;
};

TKernelSet KernelSet(TQuickAverageKernel Kernel)
{
  switch (Kernel) {
    case TQuickAverageKernel::Avx512:
      return {QuickAverageAvx512::BlockLines, QuickAverageAvx512::FirstPassBlock,
              QuickAverageAvx512::SecondPassColumns, QuickAverageAvx512::SweepBytes};
    case TQuickAverageKernel::Avx2:
      return {QuickAverageAvx2::BlockLines, QuickAverageAvx2::FirstPassBlock, QuickAverageAvx2::SecondPassColumns,
              QuickAverageAvx2::SweepBytes};
    default:
      return {QuickAveragePortable::BlockLines, QuickAveragePortable::FirstPassBlock,
              QuickAveragePortable::SecondPassColumns, QuickAveragePortable::SweepBytes};
  }
}

// Widest first-pass block of any path, in lines.
constexpr int MaxBlockLines = 32;

// Columns per band of a sweep over byte samples. Every band takes the window around it on
// every line anew: wide bands, two per thread.
int32_t SweepBand(int32_t Cols, int Threads)
{
  if (Threads <= 1)
    return Cols;
  return std::min(Cols, std::max<int32_t>(512, (Cols / (2 * Threads) + 63) / 64 * 64));
}

// One thread's sweep scratch, whole cache lines.
size_t SweepSlotBytes(int32_t Cols, int Threads)
{
  return (SweepScratchBytes(Cols, SweepBand(Cols, Threads), SweepMaxRadii) + 63) / 64 * 64;
}

// Grids come zero-filled from the page allocator, large ones offered huge pages. A fresh
// huge page costs several times what its small pages do where the host of a virtual machine
// takes freed memory back, but every Average sweeps the grids twice, several rows at once
// far apart: the page walks saved repay it, even in a batch run that maps them anew for
// every photo.
constexpr size_t HugeGridBytes = size_t(8) << 20;

float* AllocGrid(size_t Bytes)
{
  if (Bytes == 0)
    return nullptr;
  void* p = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    return nullptr;
#ifdef MADV_HUGEPAGE
  // Only advice: refused, the grid keeps small pages.
  if (Bytes >= HugeGridBytes)
    madvise(p, Bytes, MADV_HUGEPAGE);
#endif
  return static_cast<float*>(p);
}

void FreeGrid(float* P, size_t Bytes)
{
  if (P)
    munmap(P, Bytes);
}

thread_local TQuickAverageRecycler* GRecycler = nullptr;

}  // namespace

namespace QuickAverageDetail {

void BoxLine(const float* In, ptrdiff_t InStep, float* Out, ptrdiff_t OutStep, int32_t N, int32_t Radius)
{
  const int32_t r = std::min(std::max(Radius, 0), N);
  float s = 0.0f;
  int32_t n = 0;
  for (int32_t k = 0; k < r; ++k) {
    s = s + In[k * InStep];
    ++n;
  }
  for (int32_t p = 0; p < N; ++p) {
    if (p - r > 0) {
      s = s - In[(p - r - 1) * InStep];
      --n;
    }
    if (p + r < N) {
      s = s + In[(p + r) * InStep];
      ++n;
    }
    Out[p * OutStep] = s / static_cast<float>(n);
  }
}

}  // namespace QuickAverageDetail

TQuickAverage::TQuickAverage(int32_t Rows, int32_t Cols, int32_t Threshold, bool ByteSamples)
  : FRows(std::max(Rows, 0)), FCols(std::max(Cols, 0)), FThreshold(Threshold)
{
  if (FRows > MaxExtent || FCols > MaxExtent) {
    FRows = FCols = 0;
    return;
  }
  FGridBytes = static_cast<size_t>(FRows) * static_cast<size_t>(FCols) * sizeof(float);
  if (FGridBytes == 0) {
    FValid = true;
    return;
  }
  TQuickAverageRecycler* recycler = TQuickAverageRecycler::Active();
  if (ByteSamples && FCols <= MaxByteCols) {
    FByteGridBytes = static_cast<size_t>(FRows) * static_cast<size_t>(FCols);
    if (recycler) {
      FAverage = recycler->Take(FGridBytes);
      if (FAverage)
        FAverageStale.store(true, std::memory_order_release);
      FBytes = reinterpret_cast<uint8_t*>(recycler->Take(FByteGridBytes));
      if (FBytes && !recycler->FSourcesFilled)
        std::memset(FBytes, 0, FByteGridBytes);
    }
    FScratchSlots = LxThreadCount();
    FScratchBytes = static_cast<size_t>(FScratchSlots) * SweepSlotBytes(FCols, FScratchSlots);
    if (recycler)
      FScratch = recycler->Take(FScratchBytes);
    if (!FAverage)
      FAverage = AllocGrid(FGridBytes);
    if (!FBytes)
      FBytes = reinterpret_cast<uint8_t*>(AllocGrid(FByteGridBytes));
    if (!FScratch)
      FScratch = AllocGrid(FScratchBytes);
    FValid = FAverage && FBytes && FScratch;
    if (!FValid) {
      ReleaseGrid(FAverage, FGridBytes);
      ReleaseGrid(reinterpret_cast<float*>(FBytes), FByteGridBytes);
      ReleaseGrid(FScratch, FScratchBytes);
      FAverage = FScratch = nullptr;
      FBytes = nullptr;
      FRows = FCols = 0;
      FGridBytes = FByteGridBytes = FScratchBytes = 0;
      FAverageStale.store(false);
    }
    return;
  }
  FScratchSlots = LxThreadCount();
  FScratchBytes = static_cast<size_t>(FScratchSlots) * static_cast<size_t>(FCols) * MaxBlockLines * sizeof(float);
  if (recycler) {
    // The first Average overwrites the whole result and the first pass the whole of FTemp;
    // only the samples need clearing, unless the creator fills them all.
    FAverage = recycler->Take(FGridBytes);
    if (FAverage)
      FAverageStale.store(true, std::memory_order_release);
    FTemp = recycler->Take(FGridBytes);
    FSource = recycler->Take(FGridBytes);
    if (FSource && !recycler->FSourcesFilled)
      std::memset(FSource, 0, FGridBytes);
    FScratch = recycler->Take(FScratchBytes);
  }
  if (!FAverage)
    FAverage = AllocGrid(FGridBytes);
  if (!FTemp)
    FTemp = AllocGrid(FGridBytes);
  if (!FSource)
    FSource = AllocGrid(FGridBytes);
  if (!FScratch)
    FScratch = AllocGrid(FScratchBytes);
  FValid = FAverage && FTemp && FSource && FScratch;
  if (!FValid) {
    ReleaseGrid(FAverage, FGridBytes);
    ReleaseGrid(FTemp, FGridBytes);
    ReleaseGrid(FSource, FGridBytes);
    ReleaseGrid(FScratch, FScratchBytes);
    FAverage = FTemp = FSource = FScratch = nullptr;
    FRows = FCols = 0;
    FGridBytes = FScratchBytes = 0;
    FAverageStale.store(false);
  }
}

TQuickAverage::~TQuickAverage()
{
  ReleaseGrid(reinterpret_cast<float*>(FBytes), FByteGridBytes);
  ReleaseGrid(FAverage, FGridBytes);
  ReleaseGrid(FTemp, FGridBytes);
  ReleaseGrid(FSource, FGridBytes);
  ReleaseGrid(FScratch, FScratchBytes);
}

void TQuickAverage::ReleaseGrid(float* P, size_t Bytes)
{
  if (!P)
    return;
  if (TQuickAverageRecycler* r = TQuickAverageRecycler::Active())
    if (r->Park(P, Bytes))
      return;
  FreeGrid(P, Bytes);
}

bool TQuickAverage::MapAhead(size_t MaxBytes, bool Result)
{
  // Once a pass has run the pages are mapped anyway.
  if (!FValid || FGridBytes == 0 || FAveraged)
    return false;
  // The grids in the order they are first written.
  struct TPiece
  {
    void* Grid;
    size_t Bytes;
  };
  const TPiece pieces[3] = {{FBytes ? static_cast<void*>(FBytes) : FSource, FBytes ? FByteGridBytes : FGridBytes},
                            {FBytes ? nullptr : FTemp, FBytes ? 0 : FGridBytes},
                            {FAverage, Result ? FGridBytes : 0}};
  const size_t total = pieces[0].Bytes + pieces[1].Bytes + pieces[2].Bytes;
  const size_t end = std::min(total, FMappedAhead + MaxBytes);
  size_t start = 0;
  for (const TPiece& piece : pieces) {
    if (FMappedAhead < end && FMappedAhead < start + piece.Bytes) {
      const size_t from = FMappedAhead - start;
      const size_t bytes = std::min(end - FMappedAhead, piece.Bytes - from);
      // Samples may be written already: every byte keeps its value.
      LxMapPages(static_cast<char*>(piece.Grid) + from, bytes);
      FMappedAhead += bytes;
    }
    start += piece.Bytes;
  }
  return FMappedAhead < total;
}

void TQuickAverage::ReleaseResult()
{
  if (!FAverage || FGridBytes == 0)
    return;
  std::lock_guard<std::mutex> lock(FStaleMutex);
  // Anonymous private pages read as zeros once dropped; a mapping that refuses (never
  // expected) gets the zeros written instead.
  if (madvise(FAverage, FGridBytes, MADV_DONTNEED) != 0)
    std::memset(FAverage, 0, FGridBytes);
  FAverageStale.store(false, std::memory_order_release);
}

void TQuickAverage::ClearStaleAverage() const
{
  std::lock_guard<std::mutex> lock(FStaleMutex);
  if (FAverageStale.load(std::memory_order_acquire)) {
    std::memset(FAverage, 0, FGridBytes);
    FAverageStale.store(false, std::memory_order_release);
  }
}

void TQuickAverage::SetKernel(TQuickAverageKernel Kernel)
{
  GKernel.store(Kernel);
}

TQuickAverageKernel TQuickAverage::ActiveKernel()
{
  return Resolve(GKernel.load());
}

void TQuickAverage::Start(bool ShowProgress)
{
  FFirst = true;
  FShowProgress = ShowProgress;
}

void TQuickAverage::Average(int32_t Radius)
{
  if (FBytes) {
    AverageLevels(&Radius, 1);
    return;
  }
  const int32_t r = std::max(Radius, 0);
  if (FValid && FGridBytes > 0) {
    const TQuickAverageKernel kernel = ActiveKernel();
    // A first Average overwrites the whole result; a later one combines with it and so
    // needs the zeros a recycled grid stands for.
    if (!FFirst && FAverageStale.load(std::memory_order_acquire))
      ClearStaleAverage();
    FirstPass(r, kernel);
    SecondPass(r, kernel);
    FAverageStale.store(false, std::memory_order_release);
  }
  FFirst = false;
  FAveraged = true;
}

void TQuickAverage::AverageLevels(const int32_t* Radii, int Count)
{
  if (!FBytes) {
    for (int i = 0; i < Count; ++i)
      Average(Radii[i]);
    return;
  }
  if (Count <= 0)
    return;
  if (FValid && FGridBytes > 0) {
    const TQuickAverageKernel kernel = ActiveKernel();
    if (!FFirst && FAverageStale.load(std::memory_order_acquire))
      ClearStaleAverage();
    for (int i = 0; i < Count; i += SweepMaxRadii) {
      int32_t radii[SweepMaxRadii];
      const int n = std::min(Count - i, SweepMaxRadii);
      for (int k = 0; k < n; ++k)
        radii[k] = std::max(Radii[i + k], 0);
      SweepBytes(radii, n, kernel);
      FFirst = false;
    }
    FAverageStale.store(false, std::memory_order_release);
  }
  FFirst = false;
  FAveraged = true;
}

namespace {

// The meter of a sweep: Count radii count Count * (Rows + Cols) lines, as separate passes
// would; each band of columns reports its share as its rows are done.
struct TSweepBand
{
  TLxParallelMeter* Meter;
  int64_t Lines;  // this band's share
  int32_t Rows;
  int64_t Reported = 0;
};

void ReportSweep(void* Context, int32_t RowsDone)
{
  TSweepBand& b = *static_cast<TSweepBand*>(Context);
  const int64_t due = b.Lines * RowsDone / std::max(b.Rows, 1);
  b.Meter->Add(due - b.Reported);
  b.Reported = due;
}

}  // namespace

// Byte samples: every radius's two passes in one sweep down the rows, in bands of columns.
// Each line the second pass takes in or lets go of has its first-pass means taken anew from
// the bytes, so nothing but the samples is read and nothing but the result written.
void TQuickAverage::SweepBytes(const int32_t* Radii, int Count, TQuickAverageKernel Kernel)
{
  const TKernelSet k = KernelSet(Kernel);
  const int32_t threads = FScratchSlots;
  const int32_t band = SweepBand(FCols, threads);
  const size_t slotBytes = SweepSlotBytes(FCols, threads);
  const int64_t items = (FCols + band - 1) / band;
  const size_t pitch = static_cast<size_t>(FCols);
  const float threshold = static_cast<float>(FThreshold);
  const bool first = FFirst;
  ILxProgress* progress = FShowProgress ? FProgress : nullptr;
  TLxParallelMeter meter(progress);
  const int64_t lines = static_cast<int64_t>(Count) * (static_cast<int64_t>(FRows) + FCols);

  LxParallelItems(items, {.Threads = threads}, [&](int64_t i, int thread) {
    const int32_t c0 = static_cast<int32_t>(i * band);
    const int32_t c1 = std::min(FCols, c0 + band);
    TSweepBand share{&meter, lines * c1 / FCols - lines * c0 / FCols, FRows};
    char* scratch = reinterpret_cast<char*>(FScratch) + static_cast<size_t>(thread) * slotBytes;
    k.SweepBytes(FBytes, FAverage, pitch, FRows, FCols, c0, c1, Radii, Count, first, threshold, scratch,
                 progress ? ReportSweep : nullptr, &share);
  });
  meter.Finish();
}

// Lines along the second index (contiguous), FSource -> FTemp, in blocks of lines that
// run as the lanes of vectors; the lines that do not fill a block run alone.
void TQuickAverage::FirstPass(int32_t Radius, TQuickAverageKernel Kernel)
{
  const TKernelSet k = KernelSet(Kernel);
  const int32_t block = k.BlockLines();
  const int64_t blocks = FRows / block;
  const int32_t tailFirst = static_cast<int32_t>(blocks * block);
  const int64_t items = blocks + (FRows - tailFirst);
  const size_t pitch = static_cast<size_t>(FCols);
  const size_t slotFloats = static_cast<size_t>(FCols) * MaxBlockLines;
  ILxProgress* progress = FShowProgress ? FProgress : nullptr;

  LxParallelItems(
    items, {.Threads = FScratchSlots, .Progress = progress},
    [&](int64_t i, int thread) {
      if (i < blocks) {
        const size_t row = static_cast<size_t>(i) * block;
        k.FirstPassBlock(FSource + row * pitch, FTemp + row * pitch, pitch, FCols, Radius,
                         FScratch + static_cast<size_t>(thread) * slotFloats);
      } else {
        const size_t row = static_cast<size_t>(tailFirst + (i - blocks));
        QuickAverageDetail::BoxLine(FSource + row * pitch, 1, FTemp + row * pitch, 1, FCols, Radius);
      }
    },
    [&](int64_t i) { return i < blocks ? block : 1; });
}

// Lines along the first index (across memory), FTemp -> FAverage through Store, in
// blocks of adjacent columns so that every row is read as one contiguous piece.
void TQuickAverage::SecondPass(int32_t Radius, TQuickAverageKernel Kernel)
{
  const TKernelSet k = KernelSet(Kernel);
  // Wide bands read every row in long pieces (a whole page at best); two per thread, so that
  // a thread slowed by something else can be helped out.
  const int32_t threads = LxThreadCount();
  const int32_t Band = std::clamp((FCols / (2 * threads) + 63) / 64 * 64, 64, 1024);
  const int64_t items = (FCols + Band - 1) / Band;
  const size_t pitch = static_cast<size_t>(FCols);
  const float threshold = static_cast<float>(FThreshold);
  const bool first = FFirst;
  ILxProgress* progress = FShowProgress ? FProgress : nullptr;

  LxParallelItems(
    items, {.Threads = threads, .Progress = progress},
    [&](int64_t i) {
      const int32_t j = static_cast<int32_t>(i) * Band;
      const int32_t width = std::min(Band, FCols - j);
      k.SecondPassColumns(FTemp + j, FAverage + j, pitch, FRows, Radius, width, first, threshold);
    },
    [&](int64_t i) { return std::min<int64_t>(Band, FCols - i * Band); });
}

// ---------------------------------------------------------------------------------------
// TQuickAverageRecycler

TQuickAverageRecycler::TQuickAverageRecycler(bool SourcesFilled) : FSourcesFilled(SourcesFilled)
{
  // An inner one leaves the work to the outer.
  if (!GRecycler) {
    GRecycler = this;
    FOwner = true;
  }
}

TQuickAverageRecycler::~TQuickAverageRecycler()
{
  if (!FOwner)
    return;
  GRecycler = nullptr;
  for (int i = 0; i < FCount; ++i)
    FreeGrid(FBlocks[i].Memory, FBlocks[i].Bytes);
}

TQuickAverageRecycler* TQuickAverageRecycler::Active()
{
  return GRecycler;
}

float* TQuickAverageRecycler::Take(size_t Bytes)
{
  for (int i = 0; i < FCount; ++i)
    if (FBlocks[i].Bytes == Bytes) {
      float* p = FBlocks[i].Memory;
      FBlocks[i] = FBlocks[--FCount];
      return p;
    }
  return nullptr;
}

bool TQuickAverageRecycler::Park(float* Memory, size_t Bytes)
{
  if (FCount == Capacity)
    return false;
  FBlocks[FCount++] = {Memory, Bytes};
  return true;
}
