#include "kernels/BilateralSmoothing.h"

#include "kernels/BilateralSmoothingSimd.h"
#include "kernels/LxBitmap.h"
#include "kernels/LxCpuFeatures.h"
#include "kernels/LxParallel.h"
#include "kernels/LxProgress.h"
#include "kernels/LxRandom.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

static_assert(sizeof(TLxColorTriple) == 3 * sizeof(float), "triples are packed");

// Rows per piece of work: consecutive rows of one piece share most of their window rows.
constexpr int32_t RowChunk = 16;
// Floats readable beyond a row's last column in the vector paths.
constexpr int32_t RowTail = 16;
// Bytes readable beyond a row's last column: the distances go 64 columns at a time.
constexpr int32_t ByteTail = 64;

constexpr int32_t EstimateWindows = 100000;
constexpr int32_t BestCount = 501;
// Windows between a prefetch of the estimate's rows and their use.
constexpr int32_t EstimateAhead = 32;

int TeamSize()
{
#ifdef _OPENMP
  return omp_get_num_threads();
#else
  return 1;
#endif
}

inline int32_t Distance(const TLxColorTriple& C, const TLxColorTriple& N)
{
  const float m = std::max(std::max(std::fabs(C.B - N.B), std::fabs(C.G - N.G)), std::fabs(C.R - N.R));
  // Byte sources give whole distances 0..255; the clamp only guards the table.
  const float r = std::nearbyint(m);
  return r >= 0.0f && r < 255.0f ? static_cast<int32_t>(r) : 255;
}

// A result component into its byte as the grids' store rounds it: clamped to 0..255 (not a
// number to 0), halves to even by the 2^23 sum, exact there.
inline uint8_t RoundToByte(float V)
{
  V = V >= 0.0f ? V : 0.0f;
  V = V <= 255.0f ? V : 255.0f;
  return static_cast<uint8_t>(static_cast<int32_t>((V + 0x1p23f) - 0x1p23f));
}

using TSplitKernel = void (*)(const float*, int32_t, float* const*, uint8_t* const*);
using TSplitPixelsKernel = void (*)(const uint8_t*, int32_t, float* const*, uint8_t* const*);

struct TRowKernels
{
  void (*Smooth)(const TBilateralRowArgs&) = nullptr;
  TSplitKernel Split = nullptr;
  TSplitPixelsKernel SplitPixels = nullptr;
};

}  // namespace

// Rows of the filter's input or output: float triples (the grids) or 24-bit pixels.
struct TBilateralSmoothing::TRowPlace
{
  uint8_t* Base = nullptr;
  ptrdiff_t Pitch = 0;  // bytes from one row to the next
  bool Pixels = false;
  uint8_t* Row(int32_t Y) const { return Base + Y * Pitch; }
};

namespace {

using TRowPlace = TBilateralSmoothing::TRowPlace;

// Memory of a thread's rows, carved from one block so that a refusal shows before any work.
size_t Rounded(size_t Bytes)
{
  return (Bytes + 63) & ~size_t{63};
}

// Rows of the source split into blue, green and red planes with zero margins, for the vector
// paths, converted as the thread first needs them. The last 2R + 1 rows are kept, so a run of
// consecutive rows converts each source row only once.
class TPlaneRows
{
public:
  static size_t MemoryBytes(int32_t Width, int32_t Radius)
  {
    const size_t side = 2 * static_cast<size_t>(Radius) + 1;
    return Rounded(side * 3 * FloatPitch(Width, Radius) * sizeof(float)) + Rounded(side * 3 * BytePitch(Width, Radius))
           + Rounded(side * sizeof(int32_t));
  }

  // Memory: MemoryBytes(Width, Radius) bytes aligned to 64.
  TPlaneRows(uint8_t* Memory, const TRowPlace& Source, int32_t Width, int32_t Radius, const TRowKernels& Kernels)
    : FSource(Source), FWidth(Width), FRadius(Radius), FSide(2 * Radius + 1), FPitch(FloatPitch(Width, Radius)),
      FBytePitch(BytePitch(Width, Radius)), FKernels(Kernels)
  {
    std::memset(Memory, 0, MemoryBytes(Width, Radius));
    FPlanes = reinterpret_cast<float*>(Memory);
    Memory += Rounded(FSide * 3 * FPitch * sizeof(float));
    FBytes = Memory;
    Memory += Rounded(FSide * 3 * FBytePitch);
    FRowOf = reinterpret_cast<int32_t*>(Memory);
    std::fill(FRowOf, FRowOf + FSide, -1);
  }

  // Plane C of source row Y from its column 0, in float and in bytes.
  const float* Row(int32_t Y, int C)
  {
    Split(Y);
    return &FPlanes[(static_cast<size_t>(Y % FSide) * 3 + C) * FPitch + FRadius];
  }
  const uint8_t* Bytes(int32_t Y, int C)
  {
    Split(Y);
    return &FBytes[(static_cast<size_t>(Y % FSide) * 3 + C) * FBytePitch + FRadius];
  }

private:
  // R columns before a row, R + RowTail (ByteTail) after it.
  static size_t FloatPitch(int32_t Width, int32_t Radius) { return static_cast<size_t>(Width) + 2 * Radius + RowTail; }
  static size_t BytePitch(int32_t Width, int32_t Radius) { return static_cast<size_t>(Width) + 2 * Radius + ByteTail; }

  void Split(int32_t Y)
  {
    const int32_t slot = Y % FSide;
    if (FRowOf[slot] == Y)
      return;
    float* b = &FPlanes[static_cast<size_t>(slot) * 3 * FPitch + FRadius];
    uint8_t* bb = &FBytes[static_cast<size_t>(slot) * 3 * FBytePitch + FRadius];
    float* const planes[3] = {b, b + FPitch, b + 2 * FPitch};
    uint8_t* const bytes[3] = {bb, bb + FBytePitch, bb + 2 * FBytePitch};
    if (FSource.Pixels)
      FKernels.SplitPixels(FSource.Row(Y), FWidth, planes, bytes);
    else
      FKernels.Split(reinterpret_cast<const float*>(FSource.Row(Y)), FWidth, planes, bytes);
    FRowOf[slot] = Y;
  }

  TRowPlace FSource;
  int32_t FWidth, FRadius, FSide;
  size_t FPitch, FBytePitch;
  TRowKernels FKernels;
  float* FPlanes = nullptr;
  uint8_t* FBytes = nullptr;
  int32_t* FRowOf = nullptr;
};

// The scalar form's rows: the last 2R + 1 source rows as float triples, and one result row.
class TTripleRows
{
public:
  static size_t MemoryBytes(int32_t Width, int32_t Radius)
  {
    const size_t side = 2 * static_cast<size_t>(Radius) + 1;
    return Rounded((side + 1) * Width * sizeof(TLxColorTriple)) + Rounded(side * sizeof(int32_t));
  }

  TTripleRows(uint8_t* Memory, const TRowPlace& Source, int32_t Width, int32_t Radius)
    : FSource(Source), FWidth(Width), FSide(2 * Radius + 1)
  {
    FRows = reinterpret_cast<TLxColorTriple*>(Memory);
    FRowOf = reinterpret_cast<int32_t*>(Memory + Rounded((FSide + 1) * static_cast<size_t>(Width) * sizeof(TLxColorTriple)));
    std::fill(FRowOf, FRowOf + FSide, -1);
  }

  const TLxColorTriple* Row(int32_t Y)
  {
    const int32_t slot = Y % FSide;
    TLxColorTriple* row = FRows + static_cast<size_t>(slot) * FWidth;
    if (FRowOf[slot] != Y) {
      const uint8_t* s = FSource.Row(Y);
      if (FSource.Pixels)
        for (int32_t x = 0; x < FWidth; ++x)
          row[x] = {static_cast<float>(s[3 * x]), static_cast<float>(s[3 * x + 1]), static_cast<float>(s[3 * x + 2])};
      else
        std::memcpy(row, s, static_cast<size_t>(FWidth) * sizeof(TLxColorTriple));
      FRowOf[slot] = Y;
    }
    return row;
  }
  TLxColorTriple* Result() { return FRows + static_cast<size_t>(FSide) * FWidth; }

private:
  TRowPlace FSource;
  int32_t FWidth, FSide;
  TLxColorTriple* FRows = nullptr;
  int32_t* FRowOf = nullptr;
};

// One result row by the rule itself. Rows: the window's source rows top to bottom, null
// where they lie outside the image.
void ScalarRow(const TLxColorTriple* const* Rows, int32_t Width, int32_t R, const double* Range,
               const TBilateralSmoothing& Engine, TLxColorTriple* Out)
{
  for (int32_t x = 0; x < Width; ++x) {
    const int32_t xa = std::max(0, x - R), xb = std::min(Width - 1, x + R);
    const TLxColorTriple c = Rows[R][x];
    float ab = 0.0f, ag = 0.0f, ar = 0.0f;
    double s = 0.0;
    for (int32_t ty = 0; ty <= 2 * R; ++ty) {
      const TLxColorTriple* row = Rows[ty];
      if (!row)
        continue;
      for (int32_t xx = xa; xx <= xb; ++xx) {
        const TLxColorTriple& n = row[xx];
        const double w = Range[Distance(c, n)] * Engine.Spatial(ty - R, xx - x);
        s += w;
        ab = ab + static_cast<float>(n.B * w);
        ag = ag + static_cast<float>(n.G * w);
        ar = ar + static_cast<float>(n.R * w);
      }
    }
    const double inv = 1.0 / s;
    Out[x].B = static_cast<float>(ab * inv);
    Out[x].G = static_cast<float>(ag * inv);
    Out[x].R = static_cast<float>(ar * inv);
  }
}

// Distances whose weights the 16-lane path keeps in registers.
constexpr int32_t FastDistances = 32;

// Splits the weight W into a high part of 16 bits and the rest rounded to float; true when,
// for every whole sample n 0..255, the float product n * high fused with n * rest gives the
// product n * W rounded from double. The samples are whole because the source only ever
// takes bytes.
bool SplitWeight(double W, float& High, float& Rest)
{
  const double hi = std::bit_cast<double>(std::bit_cast<uint64_t>(W) & ~((uint64_t{1} << 37) - 1));
  High = static_cast<float>(hi);
  Rest = static_cast<float>(W - hi);
  for (int n = 0; n < 256; ++n) {
    const float f = static_cast<float>(n);
    const float got = std::fma(f, Rest, f * High);
    if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(static_cast<float>(n * W)))
      return false;
  }
  return true;
}

// How many of the first distances' weights split so (at most FastDistances).
int32_t SplitRange(const double* Range, float* High, float* Rest)
{
  for (int32_t d = 0; d < FastDistances; ++d)
    if (!SplitWeight(Range[d], High[d], Rest[d]))
      return d;
  return FastDistances;
}

// The widest path that the kernel path allows and whose instructions the processor has;
// none (the scalar form) for the portable path.
TRowKernels VectorKernels()
{
#if defined(__x86_64__) || defined(__i386__)
  const TLxKernelPath path = LxKernelPath();
  const TLxCpuFeatures& cpu = LxCpuFeatures();
  if (path == TLxKernelPath::Avx512 && cpu.HasAvx512BWDQVL())
    return {BilateralSmoothingAvx512::SmoothRow, BilateralSmoothingAvx512::SplitRow,
            BilateralSmoothingAvx512::SplitPixels};
  if ((path == TLxKernelPath::Avx512 || path == TLxKernelPath::Avx2) && cpu.HasAvx2Fma())
    return {BilateralSmoothingAvx2::SmoothRow, BilateralSmoothingAvx2::SplitRow, BilateralSmoothingAvx2::SplitPixels};
#endif
  return {};
}

// The estimate over the pixels At gives: At(X, Y) the pixel at column X, row Y as a triple,
// At.Address(X, Y) where it lies, At.PixelBytes its size there.
template <class TPixelsAt>
double Estimate(int32_t Width, int32_t Height, int32_t R, const TPixelsAt& At)
{
  const int32_t side = 2 * R + 1;
  if (Width < side || Height < side)
    return 0.0;
  // The windows are drawn in order, evaluated in parallel (each on its own), and their
  // values then kept in drawing order, so the result is that of one window after another.
  std::vector<int32_t> left(EstimateWindows), top(EstimateWindows);
  for (int32_t i = 0; i < EstimateWindows; ++i) {
    left[i] = static_cast<int32_t>(LxRandom(static_cast<uint32_t>(Width - 2 * R)));
    top[i] = static_cast<int32_t>(LxRandom(static_cast<uint32_t>(Height - 2 * R)));
  }
  std::vector<double> value(EstimateWindows);
  const int32_t count = side * side;
  LxParallelItems(EstimateWindows, {.Schedule = TLxSchedule::Static}, [&](int64_t window) {
    const int32_t i = static_cast<int32_t>(window);
    // The windows lie anywhere in an image far larger than the caches: ask for the rows of a
    // window some way ahead while this one is evaluated.
    if (i + EstimateAhead < EstimateWindows) {
      const int32_t j = i + EstimateAhead;
      for (int32_t y = 0; y < side; ++y) {
        const char* row = reinterpret_cast<const char*>(At.Address(left[j], top[j] + y));
        __builtin_prefetch(row);
        __builtin_prefetch(row + side * TPixelsAt::PixelBytes - 1);
      }
    }
    bool clipped = false;
    float sb = 0.0f, sg = 0.0f, sr = 0.0f;
    for (int32_t y = 0; y < side && !clipped; ++y)
      for (int32_t x = 0; x < side; ++x) {
        const TLxColorTriple p = At(left[i] + x, top[i] + y);
        if (p.R < 0.5f || p.R > 254.5f || p.G < 0.5f || p.G > 254.5f || p.B < 0.5f || p.B > 254.5f) {
          clipped = true;
          break;
        }
        sb = sb + p.B;
        sg = sg + p.G;
        sr = sr + p.R;
      }
    if (clipped) {
      value[i] = -1.0;
      return;
    }
    const TLxColorTriple m = {sb / static_cast<float>(count), sg / static_cast<float>(count),
                              sr / static_cast<float>(count)};
    double sum = 0.0;
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x) {
        const TLxColorTriple p = At(left[i] + x, top[i] + y);
        const float d = std::max(std::max(std::fabs(m.B - p.B), std::fabs(m.G - p.G)), std::fabs(m.R - p.R));
        sum += std::nearbyint(d);
      }
    value[i] = sum / count;
  });
  double best[BestCount];
  std::fill(best, best + BestCount, 255.0);
  int32_t accepted = 0;
  for (int32_t i = 0; i < EstimateWindows; ++i) {
    const double v = value[i];
    if (v < 0.0)
      continue;
    ++accepted;
    int32_t j = BestCount - 1;
    if (!(best[j] > v))
      continue;
    for (; j > 0 && best[j - 1] > v; --j)
      best[j] = best[j - 1];
    best[j] = v;
  }
  const int32_t k = static_cast<int32_t>(std::nearbyint(accepted * 0.005));
  return k > 0 ? best[k] : 0.0;
}

struct TGridAt
{
  static constexpr int32_t PixelBytes = sizeof(TLxColorTriple);
  const TDenoising& Grids;
  const TLxColorTriple* Address(int32_t X, int32_t Y) const { return Grids.SourceRow(Y) + X; }
  TLxColorTriple operator()(int32_t X, int32_t Y) const { return Grids.SourceRow(Y)[X]; }
};

// Bytes convert to floats exactly: the same triples as the grid FillSource fills.
struct TPixelsAt
{
  static constexpr int32_t PixelBytes = 3;
  const uint8_t* Bits;
  ptrdiff_t Stride;
  const uint8_t* Address(int32_t X, int32_t Y) const { return Bits + Y * Stride + 3 * static_cast<ptrdiff_t>(X); }
  TLxColorTriple operator()(int32_t X, int32_t Y) const
  {
    const uint8_t* p = Address(X, Y);
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
  }
};

}  // namespace

TBilateralSmoothing::TBilateralSmoothing()
{
  SetRadius(3);
}

void TBilateralSmoothing::SetRadius(int32_t Radius)
{
  FRadius = std::clamp(Radius, 0, MaxRadius);
  for (int32_t dy = -MaxRadius; dy <= MaxRadius; ++dy)
    for (int32_t dx = -MaxRadius; dx <= MaxRadius; ++dx)
      FSpatial[dy + MaxRadius][dx + MaxRadius] =
        std::abs(dy) <= FRadius && std::abs(dx) <= FRadius ? (dy == 0 && dx == 0 ? 0.1 : 1.0) : 0.0;
}

bool TBilateralSmoothing::SetSize(int32_t Width, int32_t Height)
{
  if (!TDenoising::SetSize(Width, Height))
    return false;
  FSizeSet = true;
  return true;
}

double TBilateralSmoothing::GetNoiseSigma()
{
  if (FSizeSet)
    EstimateNoise();
  return FNoiseSigma;
}

void TBilateralSmoothing::EstimateNoise()
{
  FNoiseSigma = FSource ? Estimate(FWidth, FHeight, FRadius, TGridAt{*this}) : 0.0;
}

double TBilateralSmoothing::GetNoiseSigma(const TLxPixels& Source)
{
  if (FSizeSet)
    EstimateNoise(Source);
  return FNoiseSigma;
}

void TBilateralSmoothing::EstimateNoise(const TLxPixels& Source)
{
  FNoiseSigma = Source.FBits && Source.FBytesPerPixel == 3
                  ? Estimate(Source.FWidth, Source.FHeight, FRadius, TPixelsAt{Source.FBits, Source.FStride})
                  : 0.0;
}

bool TBilateralSmoothing::Smooth(double Sigma)
{
  MapResult();
  const TRowPlace source = {reinterpret_cast<uint8_t*>(FSource), static_cast<ptrdiff_t>(FWidth) * 12, false};
  const TRowPlace result = {reinterpret_cast<uint8_t*>(FResult), static_cast<ptrdiff_t>(FWidth) * 12, false};
  return Filter(source, result, FWidth, FHeight, Sigma);
}

bool TBilateralSmoothing::SmoothPixels(const TLxPixels& Source, TLxPixels& Target, double Sigma)
{
  const int32_t w = Source.FWidth, h = Source.FHeight;
  if (w < 0 || h < 0 || Target.FWidth != w || Target.FHeight != h)
    return false;
  if (w > 0 && h > 0) {
    if (!Source.FBits || !Target.FBits || Source.FBytesPerPixel != 3 || Target.FBytesPerPixel != 3)
      return false;
    // The rows' spans: a target row written while other threads still read the source there
    // would change their windows.
    const auto span = [&](const TLxPixels& P) {
      const uint8_t* first = P.FBits + std::min<ptrdiff_t>(0, static_cast<ptrdiff_t>(h - 1) * P.FStride);
      const uint8_t* last = P.FBits + std::max<ptrdiff_t>(0, static_cast<ptrdiff_t>(h - 1) * P.FStride) + 3 * static_cast<ptrdiff_t>(w);
      return std::pair<uintptr_t, uintptr_t>(reinterpret_cast<uintptr_t>(first), reinterpret_cast<uintptr_t>(last));
    };
    const auto s = span(Source), t = span(Target);
    if (s.first < t.second && t.first < s.second)
      return false;
  }
  const TRowPlace source = {Source.FBits, Source.FStride, true};
  const TRowPlace target = {Target.FBits, Target.FStride, true};
  return Filter(source, target, w, h, Sigma);
}

bool TBilateralSmoothing::Filter(const TRowPlace& Source, const TRowPlace& Target, int32_t Width, int32_t Height,
                                 double Sigma)
{
  for (int i = 0; i < 256; ++i) {
    const double t = i / Sigma;
    FRange[i] = std::exp(-(t * t) / 2.0);
  }
  const bool copy = !(Sigma >= 0.5);
  const TRowKernels kernels = copy ? TRowKernels{} : VectorKernels();
  const int32_t r = FRadius;
  const int32_t side = 2 * r + 1;
  // Working memory for every thread that may join, taken before anything is written.
  const int threads = LxThreadCount();
  const size_t perThread = copy || Width == 0 || Height == 0 ? 0
                           : kernels.Smooth                  ? TPlaneRows::MemoryBytes(Width, r)
                                                             : TTripleRows::MemoryBytes(Width, r);
  std::unique_ptr<uint8_t[]> memory;
  uint8_t* aligned = nullptr;
  if (perThread) {
    memory.reset(new (std::nothrow) uint8_t[perThread * threads + 64]);
    if (!memory)
      return false;
    aligned = memory.get() + (-reinterpret_cast<uintptr_t>(memory.get()) & 63);
  }
  if (FProgress)
    FProgress->Reset(Height);
  double spatial[(2 * MaxRadius + 1) * (2 * MaxRadius + 1)];
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx)
      spatial[(dy + r) * side + dx + r] = Spatial(dy, dx);
  float high[FastDistances] = {}, rest[FastDistances] = {};
  const int32_t fastLimit = kernels.Smooth ? SplitRange(FRange, high, rest) : 0;
  const size_t rowBytes = static_cast<size_t>(Width) * (Source.Pixels ? 3 : sizeof(TLxColorTriple));
  // Runs of rows go out in order, long ones first and shorter ones towards the end, so that
  // each thread converts few rows twice and all finish together.
  std::atomic<int32_t> next{0};
  TLxParallelMeter meter(FProgress);
// The team never outgrows the working memory taken for it.
#pragma omp parallel num_threads(threads) if (Height > RowChunk && Width > 0)
  {
    const int team = TeamSize();
    uint8_t* mine = aligned ? aligned + perThread * static_cast<size_t>(LxThreadIndex()) : nullptr;
    std::optional<TPlaneRows> planes;
    std::optional<TTripleRows> triples;
    TBilateralRowArgs args = {};
    if (mine && kernels.Smooth) {
      planes.emplace(mine, Source, Width, r, kernels);
      args.Width = Width;
      args.Radius = r;
      args.Range = FRange;
      args.Spatial = spatial;
      args.RangeHigh = high;
      args.RangeRest = rest;
      args.FastLimit = fastLimit;
      args.CentreSplit = SplitWeight(FRange[0] * Spatial(0, 0), args.CentreHigh, args.CentreRest);
    } else if (mine) {
      triples.emplace(mine, Source, Width, r);
    }
    for (;;) {
      int32_t y0 = next.load(std::memory_order_relaxed), y1 = 0;
      do {
        if (y0 >= Height)
          break;
        y1 = y0 + std::min(Height - y0, std::max(RowChunk, (Height - y0) / (2 * team)));
      } while (!next.compare_exchange_weak(y0, y1, std::memory_order_relaxed));
      if (y0 >= Height)
        break;
      for (int32_t y = y0; y < y1; ++y) {
        if (copy) {
          if (rowBytes)
            std::memcpy(Target.Row(y), Source.Row(y), rowBytes);
        } else if (planes) {
          for (int32_t ty = 0; ty < side; ++ty) {
            const int32_t yy = y + ty - r;
            const bool inside = yy >= 0 && yy < Height;
            for (int c = 0; c < 3; ++c) {
              args.Planes[ty][c] = inside ? planes->Row(yy, c) : nullptr;
              args.Bytes[ty][c] = inside ? planes->Bytes(yy, c) : nullptr;
            }
          }
          args.Out = Target.Pixels ? nullptr : reinterpret_cast<float*>(Target.Row(y));
          args.OutBytes = Target.Pixels ? Target.Row(y) : nullptr;
          kernels.Smooth(args);
        } else if (triples) {
          const TLxColorTriple* rows[2 * MaxRadius + 1];
          for (int32_t ty = 0; ty < side; ++ty) {
            const int32_t yy = y + ty - r;
            rows[ty] = yy >= 0 && yy < Height ? triples->Row(yy) : nullptr;
          }
          TLxColorTriple* out = Target.Pixels ? triples->Result() : reinterpret_cast<TLxColorTriple*>(Target.Row(y));
          ScalarRow(rows, Width, r, FRange, *this, out);
          if (Target.Pixels) {
            uint8_t* o = Target.Row(y);
            for (int32_t x = 0; x < Width; ++x) {
              o[3 * x] = RoundToByte(out[x].B);
              o[3 * x + 1] = RoundToByte(out[x].G);
              o[3 * x + 2] = RoundToByte(out[x].R);
            }
          }
        }
        meter.Add(1);
      }
    }
  }
  meter.Finish();
  return true;
}
