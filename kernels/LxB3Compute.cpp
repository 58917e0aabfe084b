#include "kernels/LxB3Compute.h"

#include "kernels/LxB3ComputeSimd.h"
#include "kernels/LxCpuFeatures.h"
#include "kernels/LxParallel.h"
#include "kernels/LxProgress.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

using namespace LxB3Simd;

namespace {

// Blocks of the per-pixel steps: BlockColumns wide (each image row read as one long piece,
// which the processor streams far better than many short ones) and StripRows high (every
// engine line read or written in pieces of a whole strip).
constexpr int32_t BlockColumns = 2048;
constexpr int32_t StripRows = 512;
// Rows per tile. An engine line holds one image column, so a tile is turned around in a
// small buffer and every line is read or written TileRows samples (a cache line) at a time
// instead of one float per image row.
constexpr int32_t TileRows = 16;
// Columns per piece of the apply steps: the gains or means of one tile stay in the
// first-level cache.
constexpr int32_t ApplyBand = 256;
constexpr int32_t ChannelBand = 64;
// Local contrast's grids of means up to this size stay mapped from one Apply to the next:
// a preview's slider moves would otherwise fault all their pages in anew every time, for
// memory that hardly counts. Larger ones are given back channel by channel.
constexpr size_t KeptMeansBytes = size_t(8) << 20;

typedef double TVecD8 __attribute__((vector_size(64)));
typedef int32_t TVecI8 __attribute__((vector_size(32)));
typedef float TVecF8 __attribute__((vector_size(32)));
typedef uint8_t TVecB8 __attribute__((vector_size(8)));

// The Width x Height rectangle in blocks on all threads, column block by column block; with a
// meter every block is worth its share of its columns, one step per column in all.
template <class Fn>
void RunBlocks(int32_t Width, int32_t Height, ILxProgress* Progress, Fn Block)
{
  const int32_t width = std::max(Width, 0), height = std::max(Height, 0);
  const int32_t columnBlocks = (width + BlockColumns - 1) / BlockColumns;
  const int32_t strips = std::max(1, (height + StripRows - 1) / StripRows);
  LxParallelItems(
    static_cast<int64_t>(columnBlocks) * strips, {.Progress = Progress},
    [&](int64_t i) {
      const int32_t c = static_cast<int32_t>(i / strips);
      const int32_t s = static_cast<int32_t>(i % strips);
      Block(c * BlockColumns, std::min(Width, (c + 1) * BlockColumns), s * StripRows,
            std::min(height, (s + 1) * StripRows));
    },
    [&](int64_t i) {
      const int32_t c = static_cast<int32_t>(i / strips);
      const int64_t s = i % strips;
      const int64_t columns = std::min(width, (c + 1) * BlockColumns) - c * BlockColumns;
      return columns * (s + 1) / strips - columns * s / strips;
    });
}

int32_t RoundRadius(double Value)
{
  const double r = std::nearbyint(Value);
  if (!(r < static_cast<double>(INT32_MAX)))
    return INT32_MAX;
  return r < 0 ? 0 : static_cast<int32_t>(r);
}

// Round to nearest, halves to even (as nearbyint in the default rounding mode), for
// |V| < 2^52: adding and removing 2^52 leaves exactly the rounded integer.
inline double RoundEven(double V)
{
  return V >= 0 ? (V + 0x1p52) - 0x1p52 : (V - 0x1p52) + 0x1p52;
}


// Dest[i] = the tone curve at Source[i] for mean Means[i] and amount K, the three segments
// chosen by selection rather than by branches so that the loop vectorises; the arithmetic
// per value is exactly that of TLxLocalContrastCompute::ToneCurve.
__attribute__((target_clones("avx512f", "avx2", "default")))
void CurveBytes(const uint8_t* Source, uint8_t* Dest, const float* Means, double K, int32_t Count)
{
  typedef int64_t TVecL8 __attribute__((vector_size(64)));
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    TVecB8 sb;
    __builtin_memcpy(&sb, Source + i, sizeof sb);
    const TVecD8 v = __builtin_convertvector(__builtin_convertvector(sb, TVecI8), TVecD8);
    TVecF8 mf;
    __builtin_memcpy(&mf, Means + i, sizeof mf);
    const TVecD8 m = __builtin_convertvector(mf, TVecD8);
    const TVecD8 p1x = (1.0 + K) * m / 2.0;
    const TVecD8 p1y = (1.0 - K) * m / 2.0;
    const TVecD8 p2x = m + (1.0 - K) * (255.0 - m) / 2.0;
    const TVecD8 p2y = m + (1.0 + K) * (255.0 - m) / 2.0;
    const TVecL8 first = v < p1x;
    const TVecL8 middle = v < p2x;
    const TVecD8 zero = TVecD8{} + 0.0;
    const TVecD8 top = TVecD8{} + 255.0;
    const TVecD8 x1 = first ? zero : (middle ? p1x : p2x);
    const TVecD8 y1 = first ? zero : (middle ? p1y : p2y);
    const TVecD8 x2 = first ? p1x : (middle ? p2x : top);
    const TVecD8 y2 = first ? p1y : (middle ? p2y : top);
    const TVecD8 dx = x2 - x1;
    const TVecD8 adx = dx < zero ? -dx : dx;
    const TVecD8 slope = y2 - (y2 - y1) * (x2 - v) / dx;
    const TVecD8 y = adx <= 0.001 ? (y1 + y2) / 2.0 : slope;
    const TVecD8 c = y < zero ? zero : (y > top ? top : y);
    const TVecI8 r = __builtin_convertvector((c + 0x1p52) - 0x1p52, TVecI8);
    for (int k = 0; k < 8; ++k)
      Dest[i + k] = static_cast<uint8_t>(r[k]);
  }
  for (; i < Count; ++i)
    Dest[i] = static_cast<uint8_t>(TLxLocalContrastCompute::ToneCurve(Source[i], Means[i], K));
}

// Rows of the image lie far apart while a band walks down them; fetch a few rows ahead.
inline void PrefetchRow(const TLxPixels* P, int32_t X0, int32_t Count, int32_t Y, bool ForWrite)
{
  constexpr int32_t Ahead = 6;
  if (Y + Ahead >= P->FHeight)
    return;
  const uint8_t* row = P->FBits + static_cast<ptrdiff_t>(Y + Ahead) * P->FStride + static_cast<ptrdiff_t>(X0) * 3;
  for (int32_t b = 0; b < 3 * Count; b += 64) {
    if (ForWrite)
      __builtin_prefetch(row + b, 1);
    else
      __builtin_prefetch(row + b, 0);
  }
  if (ForWrite)
    __builtin_prefetch(row + 3 * Count - 1, 1);
  else
    __builtin_prefetch(row + 3 * Count - 1, 0);
}

// Dest[i] = Round(min(Source[i] * Gain[i], 255)) for gains in 0..256. The products stay far
// below 2^52, where adding and removing 2^52 rounds to even; clipping the rounded integer
// at 255 equals rounding the clipped product.
__attribute__((target_clones("avx512f", "avx2", "default")))
void ScaleBytes(const uint8_t* Source, uint8_t* Dest, const double* Gain, int32_t Count)
{
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    const TVecD8 s = {double(Source[i]),     double(Source[i + 1]), double(Source[i + 2]), double(Source[i + 3]),
                      double(Source[i + 4]), double(Source[i + 5]), double(Source[i + 6]), double(Source[i + 7])};
    TVecD8 g;
    __builtin_memcpy(&g, Gain + i, sizeof g);
    const TVecI8 r = __builtin_convertvector((s * g + 0x1p52) - 0x1p52, TVecI8);
    const TVecI8 c = r < 255 ? r : 255;
    for (int k = 0; k < 8; ++k)
      Dest[i + k] = static_cast<uint8_t>(c[k]);
  }
  for (; i < Count; ++i) {
    const int32_t r = static_cast<int32_t>((static_cast<double>(Source[i]) * Gain[i] + 0x1p52) - 0x1p52);
    Dest[i] = static_cast<uint8_t>(r < 255 ? r : 255);
  }
}

// Rows samples between a tile column and an engine line; a whole tile copies as one piece
// of constant size.
template <typename TSample>
inline void CopySamples(TSample* Dest, const TSample* Source, int32_t Rows)
{
  if (Rows == TileRows)
    std::memcpy(Dest, Source, TileRows * sizeof(TSample));
  else
    std::memcpy(Dest, Source, static_cast<size_t>(Rows) * sizeof(TSample));
}

// The brightest channel of each pixel in the block, written down the engine's lines (the
// image's columns) through a tile turned in cache. Line(x) gives column x's samples.
template <typename TSample, typename TLine>
void FillBrightest(const TLxPixels* Source, int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, TLine Line)
{
  alignas(64) TSample tile[BlockColumns][TileRows];
  for (int32_t x0 = X0; x0 < X1; x0 += BlockColumns) {
    const int32_t count = std::min(X1 - x0, BlockColumns);
    for (int32_t y0 = Y0; y0 < Y1; y0 += TileRows) {
      const int32_t rows = std::min(TileRows, Y1 - y0);
      for (int32_t dy = 0; dy < rows; ++dy) {
        const uint8_t* p = Pixel(Source, x0, y0 + dy);
        for (int32_t i = 0; i < count; ++i, p += 3)
          tile[i][dy] = static_cast<TSample>(std::max(p[0], std::max(p[1], p[2])));
      }
      for (int32_t i = 0; i < count; ++i)
        CopySamples(Line(x0 + i) + y0, tile[i], rows);
    }
  }
}

// Every channel of each pixel in the block, written down its engine's lines through a tile
// turned in cache. Line(c, x) gives channel c's samples of column x.
template <typename TSample, typename TLine>
void FillChannels(const TLxPixels* Source, int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, TLine Line)
{
  alignas(64) TSample tile[BlockColumns][TileRows];
  for (int32_t x0 = X0; x0 < X1; x0 += BlockColumns) {
    const int32_t count = std::min(X1 - x0, BlockColumns);
    for (int32_t y0 = Y0; y0 < Y1; y0 += TileRows) {
      const int32_t rows = std::min(TileRows, Y1 - y0);
      // One channel at a time; the tile's rows stay in the cache for the next channel.
      for (int c = 0; c < 3; ++c) {
        for (int32_t dy = 0; dy < rows; ++dy) {
          const uint8_t* p = Pixel(Source, x0, y0 + dy) + c;
          for (int32_t i = 0; i < count; ++i, p += 3)
            tile[i][dy] = static_cast<TSample>(*p);
        }
        for (int32_t i = 0; i < count; ++i)
          CopySamples(Line(c, x0 + i) + y0, tile[i], rows);
      }
    }
  }
}

// The float form of an amount; false for amounts that have none (0 and those out of range).
bool MakeCurveFloat(int32_t Amount, TCurveFloat& C)
{
  if (Amount < kLxB3AmountMin || Amount > kLxB3AmountMax || Amount == 0)
    return false;
  if (Amount == 50 || Amount == -50) {
    C.Shape = Amount > 0 ? TCurveShape::Step : TCurveShape::Mean;
    C.Limit = std::nextafter(0.5f, 0.0f);
    return true;
  }
  const double k = Amount / 50.0;
  const double s1 = (1.0 - k) / (1.0 + k);
  const double s2 = (1.0 + k) / (1.0 - k);
  const double smax = std::max(s1, s2);
  C.S1 = static_cast<float>(s1);
  C.D3 = static_cast<float>(255.0 * (1.0 - s1));
  C.S2 = static_cast<float>(s2);
  C.Shape = k > 0 ? TCurveShape::Steep : TCurveShape::Flat;
  const double error = (800.0 * smax + 600.0) * 0x1p-24 + 0x1p-30;
  C.Limit = std::nextafter(static_cast<float>(0.5 - error), 0.0f);
  return true;
}

// Lighting by the double form over columns [X0, X1) of rows [Y0, Y1).
void ScaleBlockPortable(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* Engine, int32_t X0,
                        int32_t X1, int32_t Y0, int32_t Y1, double Target_)
{
  alignas(64) float tile[ApplyBand][TileRows];
  alignas(64) double gains[ApplyBand][TileRows];
  alignas(64) double gain[3 * ApplyBand];
  for (int32_t x0 = X0; x0 < X1; x0 += ApplyBand) {
    const int32_t count = std::min(X1 - x0, ApplyBand);
    for (int32_t y0 = Y0; y0 < Y1; y0 += TileRows) {
      const int32_t rows = std::min(TileRows, Y1 - y0);
      for (int32_t i = 0; i < count; ++i) {
        const float* line = Engine->AverageLine(x0 + i) + y0;
        if (y0 + 2 * TileRows <= Y1)
          __builtin_prefetch(line + TileRows, 0);
        CopySamples(tile[i], line, rows);
      }
      // Whole tile at once, so that the divisions run on full vectors. A gain of at most 1
      // leaves the pixel as it is; so does a gain of exactly 1. Beyond 256 every non-zero
      // channel clips anyway.
      for (int32_t i = 0; i < count; ++i)
        for (int32_t dy = 0; dy < rows; ++dy)
          gains[i][dy] = LightingGain(tile[i][dy], Target_);
      for (int32_t dy = 0; dy < rows; ++dy) {
        for (int32_t i = 0; i < count; ++i)
          gain[3 * i] = gain[3 * i + 1] = gain[3 * i + 2] = gains[i][dy];
        PrefetchRow(Source, x0, count, y0 + dy, false);
        PrefetchRow(Target, x0, count, y0 + dy, true);
        ScaleBytes(Pixel(Source, x0, y0 + dy), Pixel(Target, x0, y0 + dy), gain, 3 * count);
      }
    }
  }
}

std::atomic<TQuickAverageKernel> PixelKernel{TQuickAverageKernel::Auto};

// The path asked for, or the next narrower one the processor has.
TQuickAverageKernel ChosenPath()
{
#ifdef LX_B3_VECTOR_PATHS
  const TLxCpuFeatures& cpu = LxCpuFeatures();
  const TQuickAverageKernel k = PixelKernel.load(std::memory_order_relaxed);
  if ((k == TQuickAverageKernel::Auto || k == TQuickAverageKernel::Avx512) && cpu.HasAvx512VbmiFma())
    return TQuickAverageKernel::Avx512;
  if (k != TQuickAverageKernel::Portable && cpu.HasAvx2Fma())
    return TQuickAverageKernel::Avx2;
#endif
  return TQuickAverageKernel::Portable;
}

#ifdef LX_B3_VECTOR_PATHS
// The entry points of one vector path.
struct TVectorPath
{
  decltype(&LxB3ComputeAvx2::FillLighting) FillLighting;
  decltype(&LxB3ComputeAvx2::FillCurve) FillCurve;
  decltype(&LxB3ComputeAvx2::ScaleBlock) ScaleBlock;
  decltype(&LxB3ComputeAvx2::CurveBlock) CurveBlock;
};

// The vector path chosen; null for the portable one.
const TVectorPath* VectorPath()
{
  static constexpr TVectorPath avx512{LxB3ComputeAvx512::FillLighting, LxB3ComputeAvx512::FillCurve,
                                      LxB3ComputeAvx512::ScaleBlock, LxB3ComputeAvx512::CurveBlock};
  static constexpr TVectorPath avx2{LxB3ComputeAvx2::FillLighting, LxB3ComputeAvx2::FillCurve,
                                    LxB3ComputeAvx2::ScaleBlock, LxB3ComputeAvx2::CurveBlock};
  switch (ChosenPath()) {
    case TQuickAverageKernel::Avx512: return &avx512;
    case TQuickAverageKernel::Avx2: return &avx2;
    default: return nullptr;
  }
}
#endif
}  // namespace

// Local contrast by the double form over columns [X0, X1) of rows [Y0, Y1); Engines are
// those of blue, green and red.
void LxB3Simd::CurveBlockPortable(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* const* Engines,
                                  int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, double K, int Channel)
{
  alignas(64) float tile[3][ChannelBand][TileRows];
  alignas(64) float means[3 * ChannelBand];
  alignas(64) uint8_t values[ChannelBand];
  alignas(64) uint8_t results[ChannelBand];
  const int first = Channel < 0 ? 0 : Channel;
  const int last = Channel < 0 ? 2 : Channel;
  for (int32_t x0 = X0; x0 < X1; x0 += ChannelBand) {
    const int32_t count = std::min(X1 - x0, ChannelBand);
    for (int32_t y0 = Y0; y0 < Y1; y0 += TileRows) {
      const int32_t rows = std::min(TileRows, Y1 - y0);
      for (int c = first; c <= last; ++c)
        for (int32_t i = 0; i < count; ++i) {
          const float* line = Engines[c]->AverageLine(x0 + i) + y0;
          if (y0 + 2 * TileRows <= Y1)
            __builtin_prefetch(line + TileRows, 0);
          CopySamples(tile[c][i], line, rows);
        }
      for (int32_t dy = 0; dy < rows; ++dy) {
        if (Channel >= 0) {
          // One channel, gathered and put back value by value: Source may be Target. From
          // another buffer the other channels come along.
          if (Source != Target)
            std::memcpy(Pixel(Target, x0, y0 + dy), Pixel(Source, x0, y0 + dy), 3 * static_cast<size_t>(count));
          const uint8_t* s = Pixel(Source, x0, y0 + dy) + Channel;
          for (int32_t i = 0; i < count; ++i) {
            values[i] = s[3 * i];
            means[i] = tile[Channel][i][dy];
          }
          CurveBytes(values, results, means, K, count);
          uint8_t* d = Pixel(Target, x0, y0 + dy) + Channel;
          for (int32_t i = 0; i < count; ++i)
            d[3 * i] = results[i];
          continue;
        }
        for (int32_t i = 0; i < count; ++i) {
          means[3 * i] = tile[0][i][dy];
          means[3 * i + 1] = tile[1][i][dy];
          means[3 * i + 2] = tile[2][i][dy];
        }
        PrefetchRow(Source, x0, count, y0 + dy, false);
        PrefetchRow(Target, x0, count, y0 + dy, true);
        CurveBytes(Pixel(Source, x0, y0 + dy), Pixel(Target, x0, y0 + dy), means, K, 3 * count);
      }
    }
  }
}


// ---------------------------------------------------------------------------------------
// TLxB3Compute

void TLxB3Compute::SetKernel(TQuickAverageKernel Kernel)
{
  PixelKernel.store(Kernel, std::memory_order_relaxed);
}

TQuickAverageKernel TLxB3Compute::ActiveKernel()
{
  return ChosenPath();
}

int32_t TLxB3Compute::Width() const
{
  return std::min(FSourcePixels->FWidth, FTargetPixels->FWidth);
}

int32_t TLxB3Compute::Height() const
{
  return std::min(FSourcePixels->FHeight, FTargetPixels->FHeight);
}

bool TLxB3Compute::BuffersUsable() const
{
  // 24-bit pixels only; a buffer whose memory was refused has bounds but no bits.
  auto usable = [](const TLxPixels* p) {
    return p && (p->FBits || p->FWidth <= 0 || p->FHeight <= 0) && p->FBytesPerPixel == 3;
  };
  return usable(FSourcePixels) && usable(FTargetPixels);
}

bool TLxB3Compute::BeginPrepare()
{
  FreeAverages();
  if (!FSourcePixels || !BuffersUsable())
    return false;
  return CreateAverages();
}

void TLxB3Compute::FillRows(int32_t Y0, int32_t Y1)
{
  if (FSourcePixels && HasAverages())
    FillBlock(0, FSourcePixels->FWidth, std::max(Y0, 0), std::min(Y1, FSourcePixels->FHeight));
}

bool TLxB3Compute::Prepare()
{
  // Every sample is written below, so recycled source grids need no clearing.
  TQuickAverageRecycler recycler(true);
  if (!BeginPrepare())
    return false;
  RunBlocks(FSourcePixels->FWidth, FSourcePixels->FHeight, FShowProgress ? FProgress : nullptr,
            [this](int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) { FillBlock(X0, X1, Y0, Y1); });
  return true;
}

bool TLxB3Compute::Apply()
{
  if (!HasAverages() || !BuffersUsable())
    return false;
  const bool sameSize = FSourcePixels->FWidth == FTargetPixels->FWidth
                        && FSourcePixels->FHeight == FTargetPixels->FHeight;
  // Where every pixel gets written anyway, the copy happens inside the columns.
  const bool copy = !(sameSize && WritesEveryPixel());
  if (copy)
    FTargetPixels->CopyFrom(*FSourcePixels);
  ApplyAll(copy);
  if (FProgress)
    FProgress->Reset(0);
  return true;
}

void TLxB3Compute::ApplyAll(bool)
{
  ComputeAverages();
  RunBlocks(Width(), Height(), FShowProgress ? FProgress : nullptr,
            [this](int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) { ApplyBlock(X0, X1, Y0, Y1); });
}

// ---------------------------------------------------------------------------------------
// Lighting

TLxBrightness3Compute::TLxBrightness3Compute()
{
  FLightenTo = 127;
}

void TLxBrightness3Compute::FreeAverages()
{
  FAverage.reset();
}

bool TLxBrightness3Compute::CreateAverages()
{
  // The threshold is fixed here; later changes of the target only change the gain.
  // Samples are the largest channel of a pixel: bytes, averaged in one sweep.
  FAverage = std::make_unique<TQuickAverage>(FSourcePixels->FWidth, FSourcePixels->FHeight, FLightenTo, true);
  if (!FAverage->IsValid()) {
    FAverage.reset();
    return false;
  }
  FAverage->SetProgress(FProgress);
  return true;
}

int TLxBrightness3Compute::LevelRadii(int64_t PixelCount, TLxDiapason Diapason, int32_t* Radii, int Capacity)
{
  // An inverted range would average nothing and leave a stale result; take it as meant.
  if (Diapason.Min > Diapason.Max)
    std::swap(Diapason.Min, Diapason.Max);
  const double root = std::sqrt(static_cast<double>(std::max<int64_t>(PixelCount, 0)));
  int count = 0;
  for (int64_t b = Diapason.Max; b >= Diapason.Min && count < Capacity; --b) {
    const int32_t r = RoundRadius(std::ldexp(root, static_cast<int>(std::clamp<int64_t>(b - 8, -64, 64))));
    Radii[count++] = r;
    if (r <= 1)
      break;
  }
  return count;
}

void TLxBrightness3Compute::ComputeAverages()
{
  if (!FAverage)
    return;
  FAverage->SetProgress(FProgress);
  FAverage->Start(FShowProgress);
  int32_t radii[16];
  const int64_t pixels = static_cast<int64_t>(FTargetPixels->FWidth) * FTargetPixels->FHeight;
  const int count = LevelRadii(pixels, FDiapason, radii, 16);
  FAverage->AverageLevels(radii, count);
}

void TLxBrightness3Compute::FillBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1)
{
  if (!FAverage)
    return;
  X1 = std::min(X1, std::min(FSourcePixels->FWidth, FAverage->Rows()));
  Y1 = std::min(Y1, std::min(FSourcePixels->FHeight, FAverage->Cols()));
#ifdef LX_B3_VECTOR_PATHS
  if (const TVectorPath* path = VectorPath()) {
    path->FillLighting(FSourcePixels, FAverage.get(), X0, X1, Y0, Y1);
    return;
  }
#endif
  TQuickAverage* average = FAverage.get();
  if (average->HasByteSamples())
    FillBrightest<uint8_t>(FSourcePixels, X0, X1, Y0, Y1, [average](int32_t X) { return average->SourceBytes(X); });
  else
    FillBrightest<float>(FSourcePixels, X0, X1, Y0, Y1, [average](int32_t X) { return average->SourceLine(X); });
}

void TLxBrightness3Compute::ApplyBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1)
{
  if (!FAverage)
    return;
  const int32_t w = std::min(X1, std::min(Width(), FAverage->Rows()));
  const int32_t h = std::min(Y1, std::min(Height(), FAverage->Cols()));
#ifdef LX_B3_VECTOR_PATHS
  const TVectorPath* path = VectorPath();
  if (path && FLightenTo >= 1 && FLightenTo <= 65535) {
    path->ScaleBlock(FSourcePixels, FTargetPixels, FAverage.get(), X0, w, Y0, h, FLightenTo);
    return;
  }
#endif
  ScaleBlockPortable(FSourcePixels, FTargetPixels, FAverage.get(), X0, w, Y0, h, FLightenTo);
}

// ---------------------------------------------------------------------------------------
// Local contrast

TLxLocalContrastCompute::TLxLocalContrastCompute()
{
  FLightenTo = 15;
  FVolume = 4;
}

void TLxLocalContrastCompute::FreeAverages()
{
  FAverageR.reset();
  FAverageG.reset();
  FAverageB.reset();
}

bool TLxLocalContrastCompute::CreateAverages()
{
  const int32_t w = FSourcePixels->FWidth;
  const int32_t h = FSourcePixels->FHeight;
  // Samples are channel bytes: kept as bytes, averaged in one sweep, the same means.
  FAverageR = std::make_unique<TQuickAverage>(w, h, FLightenTo, true);
  FAverageG = std::make_unique<TQuickAverage>(w, h, FLightenTo, true);
  FAverageB = std::make_unique<TQuickAverage>(w, h, FLightenTo, true);
  if (!FAverageR->IsValid() || !FAverageG->IsValid() || !FAverageB->IsValid()) {
    FreeAverages();
    return false;
  }
  return true;
}

int32_t TLxLocalContrastCompute::VolumeRadius(int64_t PixelCount, int32_t Volume)
{
  // Levels outside 1..7 take the nearest level.
  const int32_t level = std::clamp(Volume, kLxB3LevelMin, kLxB3LevelMax);
  const double divisor = std::ldexp(1.0, 11 - level);  // 1 -> 1024 ... 7 -> 16
  const int32_t r = RoundRadius(std::sqrt(static_cast<double>(std::max<int64_t>(PixelCount, 0))) / divisor);
  return r < 1 ? 1 : r;
}

void TLxLocalContrastCompute::ComputeAverages()
{
  if (!HasAverages())
    return;
  const int64_t pixels = static_cast<int64_t>(FTargetPixels->FWidth) * FTargetPixels->FHeight;
  const int32_t r = VolumeRadius(pixels, FVolume);
  for (TQuickAverage* e : {FAverageR.get(), FAverageG.get(), FAverageB.get()}) {
    e->SetProgress(FProgress);
    e->Start(FShowProgress);
  }
  for (TQuickAverage* e : {FAverageR.get(), FAverageG.get(), FAverageB.get()})
    e->Average(r);
}

void TLxLocalContrastCompute::FillBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1)
{
  if (!HasAverages())
    return;
  X1 = std::min(X1, std::min(FSourcePixels->FWidth, FAverageR->Rows()));
  Y1 = std::min(Y1, std::min(FSourcePixels->FHeight, FAverageR->Cols()));
  TQuickAverage* engines[3] = {FAverageB.get(), FAverageG.get(), FAverageR.get()};
#ifdef LX_B3_VECTOR_PATHS
  if (const TVectorPath* path = VectorPath()) {
    path->FillCurve(FSourcePixels, engines, X0, X1, Y0, Y1);
    return;
  }
#endif
  // Engines of one image all keep bytes, or (an image too tall for them) all floats.
  if (engines[0]->HasByteSamples())
    FillChannels<uint8_t>(FSourcePixels, X0, X1, Y0, Y1, [&engines](int c, int32_t X) { return engines[c]->SourceBytes(X); });
  else
    FillChannels<float>(FSourcePixels, X0, X1, Y0, Y1, [&engines](int c, int32_t X) { return engines[c]->SourceLine(X); });
}

int TLxLocalContrastCompute::ToneCurve(double V, double M, double K)
{
  const double p1x = (1.0 + K) * M / 2.0;
  const double p1y = (1.0 - K) * M / 2.0;
  const double p2x = M + (1.0 - K) * (255.0 - M) / 2.0;
  const double p2y = M + (1.0 + K) * (255.0 - M) / 2.0;
  double x1, y1, x2, y2;
  if (V < p1x) {
    x1 = 0.0, y1 = 0.0, x2 = p1x, y2 = p1y;
  } else if (V < p2x) {
    x1 = p1x, y1 = p1y, x2 = p2x, y2 = p2y;
  } else {
    x1 = p2x, y1 = p2y, x2 = 255.0, y2 = 255.0;
  }
  const double y = std::fabs(x2 - x1) <= 0.001 ? (y1 + y2) / 2.0 : y2 - (y2 - y1) * (x2 - V) / (x2 - x1);
  // The segments stay within 0..255; the clamp only guards the byte. A mean that is not a
  // number gives 0, the byte the conversion of such a value has always left on this platform.
  if (std::isnan(y))
    return 0;
  return static_cast<int>(std::clamp(RoundEven(y), 0.0, 255.0));
}

void TLxLocalContrastCompute::ApplyBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1)
{
  if (FLightenTo == 0 || !HasAverages())
    return;
  const int32_t w = std::min(X1, std::min(Width(), FAverageR->Rows()));
  const int32_t h = std::min(Y1, std::min(Height(), FAverageR->Cols()));
  const double k = FLightenTo / 50.0;
  const TQuickAverage* engines[3] = {FAverageB.get(), FAverageG.get(), FAverageR.get()};
#ifdef LX_B3_VECTOR_PATHS
  const TVectorPath* path = VectorPath();
  TCurveFloat curve;
  if (path && MakeCurveFloat(FLightenTo, curve)) {
    path->CurveBlock(FSourcePixels, FTargetPixels, engines, X0, w, Y0, h, curve, k, -1);
    return;
  }
#endif
  CurveBlockPortable(FSourcePixels, FTargetPixels, engines, X0, w, Y0, h, k, -1);
}

void TLxLocalContrastCompute::ApplyChannelBlock(const TLxPixels* From, int Channel, int32_t X0, int32_t X1,
                                                int32_t Y0, int32_t Y1)
{
  if (FLightenTo == 0 || !HasAverages() || Channel < 0 || Channel > 2)
    return;
  const int32_t w = std::min(X1, std::min(Width(), FAverageR->Rows()));
  const int32_t h = std::min(Y1, std::min(Height(), FAverageR->Cols()));
  const double k = FLightenTo / 50.0;
  const TQuickAverage* engines[3] = {FAverageB.get(), FAverageG.get(), FAverageR.get()};
#ifdef LX_B3_VECTOR_PATHS
  const TVectorPath* path = VectorPath();
  TCurveFloat curve;
  if (path && MakeCurveFloat(FLightenTo, curve)) {
    path->CurveBlock(From, FTargetPixels, engines, X0, w, Y0, h, curve, k, Channel);
    return;
  }
#endif
  CurveBlockPortable(From, FTargetPixels, engines, X0, w, Y0, h, k, Channel);
}

void TLxLocalContrastCompute::ApplyAll(bool Copied)
{
  // An amount of 0 leaves the copy as it is.
  if (FLightenTo == 0 || !HasAverages())
    return;
  const int64_t pixels = static_cast<int64_t>(FTargetPixels->FWidth) * FTargetPixels->FHeight;
  const int32_t r = VolumeRadius(pixels, FVolume);
  TQuickAverage* engines[3] = {FAverageB.get(), FAverageG.get(), FAverageR.get()};
  for (TQuickAverage* e : engines) {
    e->SetProgress(FProgress);
    e->Start(FShowProgress);
  }
  // Channel by channel: the first reads the source and carries the other two over into the
  // work buffer (unless it holds a copy already), the others work on the work buffer in
  // place. Only the last advances the meter for the columns, as one pass over all would.
  const bool release = static_cast<size_t>(FAverageB->Rows()) * static_cast<size_t>(FAverageB->Cols()) * sizeof(float)
                       > KeptMeansBytes;
  for (int c = 0; c < 3; ++c) {
    engines[c]->Average(r);
    const TLxPixels* from = c == 0 && !Copied ? FSourcePixels : FTargetPixels;
    RunBlocks(Width(), Height(), FShowProgress && c == 2 ? FProgress : nullptr,
              [this, from, c](int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) {
                ApplyChannelBlock(from, c, X0, X1, Y0, Y1);
              });
    if (release)
      engines[c]->ReleaseResult();
  }
}
