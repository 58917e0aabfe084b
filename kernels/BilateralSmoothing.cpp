#include "kernels/BilateralSmoothing.h"

#include "kernels/BilateralSmoothingSimd.h"
#include "kernels/LxBitmap.h"
#include "kernels/LxCpuFeatures.h"
#include "kernels/LxProgress.h"
#include "kernels/LxRandom.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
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

int ThreadNum()
{
#ifdef _OPENMP
  return omp_get_thread_num();
#else
  return 0;
#endif
}

// Runs Work(Y0, Y1) over all rows in pieces on all threads; the calling thread steps the
// meter once for every finished row, so only it touches the meter.
template <class Fn>
void RunRows(int32_t Height, ILxProgress* Progress, Fn Work)
{
  const int32_t pieces = (Height + RowChunk - 1) / RowChunk;
  std::atomic<int64_t> done{0};
  int64_t stepped = 0;
#pragma omp parallel for schedule(dynamic) if (pieces > 1)
  for (int32_t i = 0; i < pieces; ++i) {
    const int32_t y0 = i * RowChunk;
    const int32_t y1 = std::min(Height, y0 + RowChunk);
    Work(y0, y1);
    if (Progress) {
      done.fetch_add(y1 - y0, std::memory_order_relaxed);
      if (ThreadNum() == 0)
        for (const int64_t d = done.load(std::memory_order_relaxed); stepped < d; ++stepped)
          Progress->Step();
    }
  }
  if (Progress)
    for (const int64_t d = done.load(); stepped < d; ++stepped)
      Progress->Step();
}

inline int32_t Distance(const TLxColorTriple& C, const TLxColorTriple& N)
{
  const float m = std::max(std::max(std::fabs(C.B - N.B), std::fabs(C.G - N.G)), std::fabs(C.R - N.R));
  // Byte sources give whole distances 0..255; the clamp only guards the table.
  const float r = std::nearbyint(m);
  return r >= 0.0f && r < 255.0f ? static_cast<int32_t>(r) : 255;
}

using TSplitKernel = void (*)(const float*, int32_t, float* const*, uint8_t* const*);

// Rows of the source split into blue, green and red planes with zero margins, for the vector
// paths. One per thread; the last rows read are kept, so a piece of consecutive rows splits
// each source row only once.
class TPlaneRows
{
public:
  TPlaneRows(const TLxColorTriple* Source, int32_t Width, int32_t Height, int32_t Radius, TSplitKernel Splitter)
    : FSourceGrid(Source), FWidth(Width), FHeight(Height), FRadius(Radius), FSide(2 * Radius + 1),
      FPitch(static_cast<size_t>(Width) + 2 * Radius + RowTail),
      FBytePitch(static_cast<size_t>(Width) + 2 * Radius + ByteTail),
      FPlanes(static_cast<size_t>(FSide) * 3 * FPitch, 0.0f), FBytes(static_cast<size_t>(FSide) * 3 * FBytePitch, 0),
      FRowOf(FSide, -1), FSplitter(Splitter)
  {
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
  void Split(int32_t Y)
  {
    const int32_t slot = Y % FSide;
    if (FRowOf[slot] == Y)
      return;
    const TLxColorTriple* s = FSourceGrid + static_cast<size_t>(Y) * FWidth;
    float* b = &FPlanes[static_cast<size_t>(slot) * 3 * FPitch + FRadius];
    uint8_t* bb = &FBytes[static_cast<size_t>(slot) * 3 * FBytePitch + FRadius];
    float* const planes[3] = {b, b + FPitch, b + 2 * FPitch};
    uint8_t* const bytes[3] = {bb, bb + FBytePitch, bb + 2 * FBytePitch};
    FSplitter(&s->B, FWidth, planes, bytes);
    FRowOf[slot] = Y;
  }

  const TLxColorTriple* FSourceGrid;
  int32_t FWidth, FHeight, FRadius, FSide;
  size_t FPitch, FBytePitch;
  std::vector<float> FPlanes;
  std::vector<uint8_t> FBytes;
  std::vector<int32_t> FRowOf;
  TSplitKernel FSplitter;
};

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

struct TRowKernels
{
  void (*Smooth)(const TBilateralRowArgs&) = nullptr;
  TSplitKernel Split = nullptr;
};

// The widest path that the kernel path allows and whose instructions the processor has;
// none (the scalar form) for the portable path.
TRowKernels VectorKernels()
{
#if defined(__x86_64__) || defined(__i386__)
  const TLxKernelPath path = LxKernelPath();
  const TLxCpuFeatures& cpu = LxCpuFeatures();
  if (path == TLxKernelPath::Avx512 && cpu.HasAvx512BWDQVL())
    return {BilateralSmoothingAvx512::SmoothRow, BilateralSmoothingAvx512::SplitRow};
  if ((path == TLxKernelPath::Avx512 || path == TLxKernelPath::Avx2) && cpu.HasAvx2())
    return {BilateralSmoothingAvx2::SmoothRow, BilateralSmoothingAvx2::SplitRow};
#endif
  return {};
}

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
  const int32_t r = FRadius;
  const int32_t side = 2 * r + 1;
  if (FWidth < side || FHeight < side || !FSource) {
    FNoiseSigma = 0.0;
    return;
  }
  // The windows are drawn in order, evaluated in parallel (each on its own), and their
  // values then kept in drawing order, so the result is that of one window after another.
  std::vector<int32_t> left(EstimateWindows), top(EstimateWindows);
  for (int32_t i = 0; i < EstimateWindows; ++i) {
    left[i] = static_cast<int32_t>(LxRandom(static_cast<uint32_t>(FWidth - 2 * r)));
    top[i] = static_cast<int32_t>(LxRandom(static_cast<uint32_t>(FHeight - 2 * r)));
  }
  std::vector<double> value(EstimateWindows);
  const int32_t count = side * side;
#pragma omp parallel for schedule(static)
  for (int32_t i = 0; i < EstimateWindows; ++i) {
    // The windows lie anywhere in a grid far larger than the caches: ask for the rows of a
    // window some way ahead while this one is evaluated.
    if (i + EstimateAhead < EstimateWindows) {
      const int32_t j = i + EstimateAhead;
      for (int32_t y = 0; y < side; ++y) {
        const char* row = reinterpret_cast<const char*>(SourceRow(top[j] + y) + left[j]);
        __builtin_prefetch(row);
        __builtin_prefetch(row + side * sizeof(TLxColorTriple) - 1);
      }
    }
    bool clipped = false;
    float sb = 0.0f, sg = 0.0f, sr = 0.0f;
    for (int32_t y = 0; y < side && !clipped; ++y) {
      const TLxColorTriple* row = SourceRow(top[i] + y) + left[i];
      for (int32_t x = 0; x < side; ++x) {
        const TLxColorTriple& p = row[x];
        if (p.R < 0.5f || p.R > 254.5f || p.G < 0.5f || p.G > 254.5f || p.B < 0.5f || p.B > 254.5f) {
          clipped = true;
          break;
        }
        sb = sb + p.B;
        sg = sg + p.G;
        sr = sr + p.R;
      }
    }
    if (clipped) {
      value[i] = -1.0;
      continue;
    }
    const TLxColorTriple m = {sb / static_cast<float>(count), sg / static_cast<float>(count),
                              sr / static_cast<float>(count)};
    double sum = 0.0;
    for (int32_t y = 0; y < side; ++y) {
      const TLxColorTriple* row = SourceRow(top[i] + y) + left[i];
      for (int32_t x = 0; x < side; ++x) {
        const TLxColorTriple& p = row[x];
        const float d = std::max(std::max(std::fabs(m.B - p.B), std::fabs(m.G - p.G)), std::fabs(m.R - p.R));
        sum += std::nearbyint(d);
      }
    }
    value[i] = sum / count;
  }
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
  FNoiseSigma = k > 0 ? best[k] : 0.0;
}

void TBilateralSmoothing::Smooth(double Sigma)
{
  for (int i = 0; i < 256; ++i) {
    const double t = i / Sigma;
    FRange[i] = std::exp(-(t * t) / 2.0);
  }
  if (FProgress)
    FProgress->Reset(FHeight);
  if (!(Sigma >= 0.5)) {
    RunRows(FHeight, FProgress, [this](int32_t Y0, int32_t Y1) {
      if (FWidth > 0)
        std::memcpy(WritableResultRow(Y0), SourceRow(Y0), static_cast<size_t>(Y1 - Y0) * FWidth * sizeof(TLxColorTriple));
    });
    return;
  }
  const TRowKernels kernels = VectorKernels();
  if (!kernels.Smooth || FWidth == 0) {
    RunRows(FHeight, FProgress, [this](int32_t Y0, int32_t Y1) { SmoothRowsScalar(Y0, Y1); });
    return;
  }
  const int32_t r = FRadius;
  const int32_t side = 2 * r + 1;
  double spatial[(2 * MaxRadius + 1) * (2 * MaxRadius + 1)];
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx)
      spatial[(dy + r) * side + dx + r] = Spatial(dy, dx);
  float high[FastDistances] = {}, rest[FastDistances] = {};
  const int32_t fastLimit = SplitRange(FRange, high, rest);
  // Pieces of rows go out in order; each thread keeps its split rows across its pieces.
  std::atomic<int32_t> next{0};
  std::atomic<int64_t> done{0};
  int64_t stepped = 0;
  const int32_t pieces = (FHeight + RowChunk - 1) / RowChunk;
#pragma omp parallel if (pieces > 1)
  {
    TPlaneRows planes(FSource, FWidth, FHeight, r, kernels.Split);
    TBilateralRowArgs args = {};
    args.Width = FWidth;
    args.Radius = r;
    args.Range = FRange;
    args.Spatial = spatial;
    args.RangeHigh = high;
    args.RangeRest = rest;
    args.FastLimit = fastLimit;
    args.CentreSplit = SplitWeight(FRange[0] * Spatial(0, 0), args.CentreHigh, args.CentreRest);
    const bool meter = FProgress && ThreadNum() == 0;
    for (int32_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      const int32_t y0 = i * RowChunk;
      const int32_t y1 = std::min(FHeight, y0 + RowChunk);
      for (int32_t y = y0; y < y1; ++y) {
        for (int32_t ty = 0; ty < side; ++ty) {
          const int32_t yy = y + ty - r;
          const bool inside = yy >= 0 && yy < FHeight;
          for (int c = 0; c < 3; ++c) {
            args.Planes[ty][c] = inside ? planes.Row(yy, c) : nullptr;
            args.Bytes[ty][c] = inside ? planes.Bytes(yy, c) : nullptr;
          }
        }
        args.Out = &WritableResultRow(y)->B;
        kernels.Smooth(args);
      }
      if (FProgress) {
        done.fetch_add(y1 - y0, std::memory_order_relaxed);
        if (meter)
          for (const int64_t d = done.load(std::memory_order_relaxed); stepped < d; ++stepped)
            FProgress->Step();
      }
    }
  }
  if (FProgress)
    for (const int64_t d = done.load(); stepped < d; ++stepped)
      FProgress->Step();
}

void TBilateralSmoothing::SmoothRowsScalar(int32_t Y0, int32_t Y1)
{
  const int32_t r = FRadius;
  for (int32_t y = Y0; y < Y1; ++y) {
    const int32_t ya = std::max(0, y - r), yb = std::min(FHeight - 1, y + r);
    for (int32_t x = 0; x < FWidth; ++x) {
      const int32_t xa = std::max(0, x - r), xb = std::min(FWidth - 1, x + r);
      const TLxColorTriple c = SourceRow(y)[x];
      float ab = 0.0f, ag = 0.0f, ar = 0.0f;
      double s = 0.0;
      for (int32_t yy = ya; yy <= yb; ++yy) {
        const TLxColorTriple* row = SourceRow(yy);
        for (int32_t xx = xa; xx <= xb; ++xx) {
          const TLxColorTriple& n = row[xx];
          const double w = FRange[Distance(c, n)] * Spatial(yy - y, xx - x);
          s += w;
          ab = ab + static_cast<float>(n.B * w);
          ag = ag + static_cast<float>(n.G * w);
          ar = ar + static_cast<float>(n.R * w);
        }
      }
      const double inv = 1.0 / s;
      TLxColorTriple& out = WritableResultRow(y)[x];
      out.B = static_cast<float>(ab * inv);
      out.G = static_cast<float>(ag * inv);
      out.R = static_cast<float>(ar * inv);
    }
  }
}
