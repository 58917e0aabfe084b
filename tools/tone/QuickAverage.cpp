#include "tools/tone/QuickAverage.h"

#include "imaging/LxL/LxProgress.h"
#include "tools/tone/QuickAverageSimd.h"

#include <algorithm>
#include <atomic>
#include <sys/mman.h>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// Counts are kept exactly in single precision.
constexpr int32_t MaxExtent = (1 << 24) - 1;

std::atomic<TQuickAverageKernel> GKernel{TQuickAverageKernel::Auto};

bool HasAvx512()
{
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
         && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}

bool HasAvx2()
{
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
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
  void (*FirstPassBand)(const float*, size_t, int32_t, int32_t, int32_t, int32_t, float*, float*, size_t);
  void (*SecondPassColumns)(const float*, size_t, float*, size_t, int32_t, int32_t, int32_t, bool, float);
};

TKernelSet KernelSet(TQuickAverageKernel Kernel)
{
  switch (Kernel) {
    case TQuickAverageKernel::Avx512:
      return {QuickAverageAvx512::BlockLines, QuickAverageAvx512::FirstPassBand,
              QuickAverageAvx512::SecondPassColumns};
    case TQuickAverageKernel::Avx2:
      return {QuickAverageAvx2::BlockLines, QuickAverageAvx2::FirstPassBand, QuickAverageAvx2::SecondPassColumns};
    default:
      return {QuickAveragePortable::BlockLines, QuickAveragePortable::FirstPassBand,
              QuickAveragePortable::SecondPassColumns};
  }
}

// Positions of the first pass per band: its means wait in FTemp for the second pass while
// they are still in the cache.
constexpr int32_t BandWidth = 256;
// Columns of the band per task of the second pass.
constexpr int32_t GroupWidth = 64;

// Grids come zero-filled from the page allocator; big ones ask for huge pages, which
// spares the second pass a page-table walk on nearly every row it touches.
float* AllocGrid(size_t Bytes)
{
  if (Bytes == 0)
    return nullptr;
  void* p = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    return nullptr;
#ifdef MADV_HUGEPAGE
  if (Bytes >= (size_t(2) << 20))
    madvise(p, Bytes, MADV_HUGEPAGE);
#endif
  return static_cast<float*>(p);
}

void FreeGrid(float* P, size_t Bytes)
{
  if (P)
    munmap(P, Bytes);
}

int MaxThreads()
{
#ifdef _OPENMP
  return std::max(1, omp_get_max_threads());
#else
  return 1;
#endif
}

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

namespace {

// The first pass of one line over positions [J0, J1), carrying its sum in S.
void FirstPassBandLine(const float* Line, int32_t N, int32_t R, int32_t J0, int32_t J1, float& S, float* Out)
{
  R = std::min(R, N);
  if (J0 == 0) {
    S = 0.0f;
    for (int32_t k = 0; k < R; ++k)
      S = S + Line[k];
  }
  for (int32_t p = J0; p < J1; ++p) {
    if (p - R > 0)
      S = S - Line[p - R - 1];
    if (p + R < N)
      S = S + Line[p + R];
    const int32_t n = std::min(p + R, N - 1) - std::max(p - R, 0) + 1;
    Out[p - J0] = S / static_cast<float>(n);
  }
}

}  // namespace

TQuickAverage::TQuickAverage(int32_t Rows, int32_t Cols, int32_t Threshold)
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
  FBandWidth = std::min(BandWidth, FCols);
  FTempBytes = static_cast<size_t>(FRows) * static_cast<size_t>(FBandWidth) * sizeof(float);
  FStateBytes = static_cast<size_t>(FRows) * sizeof(float);
  FAverage = AllocGrid(FGridBytes);
  FSource = AllocGrid(FGridBytes);
  FTemp = AllocGrid(FTempBytes);
  FState = AllocGrid(FStateBytes);
  FValid = FAverage && FTemp && FSource && FState;
  if (!FValid) {
    FreeGrid(FAverage, FGridBytes);
    FreeGrid(FSource, FGridBytes);
    FreeGrid(FTemp, FTempBytes);
    FreeGrid(FState, FStateBytes);
    FAverage = FTemp = FSource = FState = nullptr;
    FRows = FCols = 0;
    FGridBytes = FTempBytes = FStateBytes = 0;
  }
}

TQuickAverage::~TQuickAverage()
{
  FreeGrid(FAverage, FGridBytes);
  FreeGrid(FSource, FGridBytes);
  FreeGrid(FTemp, FTempBytes);
  FreeGrid(FState, FStateBytes);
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

void TQuickAverage::Store(int32_t Row, int32_t Col, float Value)
{
  float& a = FAverage[Index(Row, Col)];
  a = FFirst ? Value : QuickAverageDetail::Combine(a, Value, static_cast<float>(FThreshold));
}

void TQuickAverage::Average(int32_t Radius)
{
  const int32_t r = std::max(Radius, 0);
  if (FValid && FGridBytes > 0)
    Passes(r, ActiveKernel());
  FFirst = false;
}

// Both passes, band by band along the second index. In each band the first pass runs the
// lines (along the second index, contiguous in memory) over the band's positions, blocks of
// adjacent lines as the lanes of vectors, their sums carried from band to band; the means
// wait in FTemp while the second pass runs the band's columns (along the first index) in
// groups of adjacent columns, each row read as one contiguous piece, through Store's rule.
// Every line keeps its own sum in its own order, so neither the bands nor the threads
// change a result.
void TQuickAverage::Passes(int32_t Radius, TQuickAverageKernel Kernel)
{
  const TKernelSet k = KernelSet(Kernel);
  const int32_t block = k.BlockLines();
  const int32_t blocks = FRows / block;
  const int32_t lineItems = blocks + (FRows - blocks * block);
  const int32_t bands = (FCols + FBandWidth - 1) / FBandWidth;
  const size_t pitch = static_cast<size_t>(FCols);
  const size_t bandPitch = static_cast<size_t>(FBandWidth);
  const float threshold = static_cast<float>(FThreshold);
  const bool first = FFirst;
  ILxProgress* progress = FShowProgress ? FProgress : nullptr;
  const int threads = (static_cast<int64_t>(FRows) * FCols >= 4096) ? MaxThreads() : 1;

#pragma omp parallel num_threads(threads)
  for (int32_t band = 0; band < bands; ++band) {
    const int32_t j0 = band * FBandWidth;
    const int32_t j1 = std::min(FCols, j0 + FBandWidth);
#pragma omp for schedule(dynamic, 4)
    for (int32_t item = 0; item < lineItems; ++item) {
      if (item < blocks) {
        const size_t row = static_cast<size_t>(item) * block;
        k.FirstPassBand(FSource + row * pitch, pitch, FCols, Radius, j0, j1, FState + row, FTemp + row * bandPitch,
                        bandPitch);
      } else {
        const size_t row = static_cast<size_t>(blocks) * block + (item - blocks);
        FirstPassBandLine(FSource + row * pitch, FCols, Radius, j0, j1, FState[row], FTemp + row * bandPitch);
      }
    }
    const int32_t width = j1 - j0;
    const int32_t groups = (width + GroupWidth - 1) / GroupWidth;
#pragma omp for schedule(static)
    for (int32_t g = 0; g < groups; ++g) {
      const int32_t c0 = g * GroupWidth;
      k.SecondPassColumns(FTemp + c0, bandPitch, FAverage + j0 + c0, pitch, FRows, Radius,
                          std::min(GroupWidth, width - c0), first, threshold);
    }
    // One step per line of each pass: the first pass's lines spread over the bands, the
    // second pass's lines are the band's columns.
#pragma omp master
    if (progress) {
      const int64_t done = static_cast<int64_t>(FRows) * (band + 1) / bands - static_cast<int64_t>(FRows) * band / bands;
      for (int64_t i = 0; i < done + width; ++i)
        progress->Step();
    }
  }
}
