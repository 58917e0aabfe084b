#include "kernels/LxRotation3Compute.h"

#include "kernels/LxCpuFeatures.h"
#include "kernels/LxParallel.h"
#include "kernels/LxProgress.h"
#include "kernels/LxRotation3Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

double PointDistance(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2)
{
  const double dx = static_cast<double>(X2) - X1;
  const double dy = static_cast<double>(Y2) - Y1;
  return std::sqrt(dx * dx + dy * dy);
}

// ---------------------------------------------------------------------------------------------
// Filters

namespace {

constexpr long double Pi = 3.1415926535897932385L;

const TLxRotationFilter Filters[LxRotationFilterCount] = {
  {"No (quickest)", 0.0L},
  {"Triangle (quick)", 1.0L},
  {"Hermite", 1.0L},
  {"Bell", 1.5L},
  {"B-Spline", 2.0L},
  {"Mitchell", 2.0L},
  {"Lanczos3 (slow)", 3.0L},
};

// K(D) for 0 <= D < R, in 80 bits.
template <int F>
inline long double Kernel(long double D)
{
  if constexpr (F == 1) {
    return 1.0L - D;
  } else if constexpr (F == 2) {
    return (2.0L * D - 3.0L) * (D * D) + 1.0L;
  } else if constexpr (F == 3) {
    if (D < 0.5L)
      return 0.75L - D * D;
    const long double t = D - 1.5L;
    return 0.5L * (t * t);
  } else if constexpr (F == 4) {
    if (D < 1.0L)
      return 0.5L * (D * D * D) - D * D + 2.0L / 3.0L;
    const long double t = 2.0L - D;
    return t * t * t / 6.0L;
  } else if constexpr (F == 5) {
    if (D < 1.0L)
      return (7.0L / 6.0L) * (D * D * D) - 2.0L * (D * D) + 8.0L / 9.0L;
    return -(7.0L / 18.0L) * (D * D * D) + 2.0L * (D * D) - (10.0L / 3.0L) * D + 16.0L / 9.0L;
  } else if constexpr (F == 6) {
    if (D == 0.0L)
      return 1.0L;
    return std::sin(Pi * D) * std::sin(Pi * D / 3.0L) / (Pi * Pi * (D * D) / 3.0L);
  } else {
    return 0.0L;
  }
}

template <int F>
inline double Weight(long double D)
{
  return D < Filters[F].Radius ? static_cast<double>(Kernel<F>(D)) : 0.0;
}

}  // namespace

const TLxRotationFilter* RotationFilter(int Index)
{
  return Index >= 0 && Index < LxRotationFilterCount ? &Filters[Index] : nullptr;
}

double RotationFilterWeight(int Index, long double D)
{
  switch (Index) {
    case 1: return Weight<1>(D);
    case 2: return Weight<2>(D);
    case 3: return Weight<3>(D);
    case 4: return Weight<4>(D);
    case 5: return Weight<5>(D);
    case 6: return Weight<6>(D);
    default: return 0.0;
  }
}

bool LineAngle(int32_t DX, int32_t DY, long double& Angle)
{
  if (DX == 0 || DY == 0)
    return false;
  const long double dx = DX, dy = DY;
  if (std::fabs(dy) < std::fabs(dx))
    Angle = std::atan(dy / dx);
  else
    Angle = std::atan(-dx / dy);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Rotation

namespace {

// Round to nearest, halves to even, of an 80-bit value (the default rounding mode).
inline int64_t RoundExtended(long double X)
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  int64_t r;
  __asm__("fistpll %0" : "=m"(r) : "t"(X) : "st");
  return r;
#else
  return static_cast<int64_t>(std::nearbyint(X));
#endif
}

// Increment of one output column's source positions from row to row.
struct TColumnWalk
{
  long double StepX, StepY;
};

struct TPosition
{
  long double X, Y;
};

// Rows per band: bands start from positions recorded by one walk down every column, so
// they can run on any thread in any order.
constexpr int32_t BandRows = 64;

typedef void (*TNearestRow)(const uint8_t*, const int32_t*, int32_t, uint8_t*);
typedef void (*TKernelRow)(const uint8_t*, const int32_t*, const double*, size_t, int, const uint8_t*,
                           int32_t, uint8_t*);

struct TRotateJob
{
  const uint8_t* Src;
  int32_t SrcStride;
  int32_t W, H;           // source
  int32_t W2, H2;         // output
  const TColumnWalk* Columns;
  const TPosition* Checkpoints;  // per band, per column
  uint8_t* Outside;
  TLxPixels* Dest;
  int Taps;               // tap slots per pixel (0 for the nearest sample)
  int32_t TileColumns;
  size_t TileBytes;
  uint8_t* Tiles;         // TileBytes per thread
  int Lanes;
  TNearestRow NearestRow;
  TKernelRow KernelRow;
  void (*HermiteRow)(const TLxRotation3HermiteRow&);  // null: the Hermite filter takes KernelRow
  void (*WalkRow)(TLxRotation3Walk&, TLxRotation3HermiteRow&, uint8_t*);
};

// Tap slots per pixel: source columns i with |x - i| < R number at most ceil(2R).
int TapSlots(int Filter)
{
  if (Filter == 0)
    return 0;
  const int n = static_cast<int>(std::ceil(2.0L * Filters[Filter].Radius));
  return n * n;
}

void NearestBand(const TRotateJob& J, int32_t V0, int32_t V1, uint8_t* Tile)
{
  const int32_t band = V0 / BandRows;
  int32_t* offsets = reinterpret_cast<int32_t*>(Tile);
  const int32_t tc = J.TileColumns;
  for (int32_t c0 = 0; c0 < J.W2; c0 += tc) {
    const int32_t n = std::min(tc, J.W2 - c0);
    for (int32_t c = 0; c < n; ++c) {
      const int32_t u = c0 + c;
      const TColumnWalk& walk = J.Columns[u];
      long double x = J.Checkpoints[static_cast<size_t>(band) * J.W2 + u].X;
      long double y = J.Checkpoints[static_cast<size_t>(band) * J.W2 + u].Y;
      const long double sx = walk.StepX, sy = walk.StepY;
      for (int32_t v = V0; v < V1; ++v) {
        const int64_t rx = RoundExtended(x), ry = RoundExtended(y);
        const bool outside = rx < 0 || rx >= J.W || ry < 0 || ry >= J.H;
        J.Outside[static_cast<size_t>(v) * J.W2 + u] = outside;
        offsets[static_cast<size_t>(v - V0) * tc + c] =
          outside ? -1 : static_cast<int32_t>(ry * J.SrcStride + rx * 3);
        x += sx;
        y += sy;
      }
    }
    for (int32_t v = V0; v < V1; ++v)
      J.NearestRow(J.Src, offsets + static_cast<size_t>(v - V0) * tc, n, J.Dest->PixelPtr(c0, v));
  }
}

// The taps of one output pixel at source position (X, Y), in the order of the plain
// evaluation (columns outer, rows inner). Taps of zero weight add exactly nothing to the
// 32-bit sums, so those that must be zero are left out: a column or row at |offset| >= R
// (its square alone reaches R^2) and every distance whose square reaches R^2 (the rounded
// root cannot fall below R then). The rest is evaluated as the plain form does.
template <int F>
__attribute__((always_inline)) inline void PixelTaps(const TRotateJob& J, long double X, long double Y, int32_t* Off, double* Wt, size_t Pitch,
                      uint8_t& Outside)
{
  constexpr long double R = F == 3 ? 1.5L : F == 4 || F == 5 ? 2.0L : F == 6 ? 3.0L : 1.0L;
  constexpr long double R2 = R * R;
  // |i - Round(x)| <= |i - x| + 1/2 < R + 1/2.
  constexpr int K = F == 6 ? 3 : F == 4 || F == 5 ? 2 : 1;
  const int64_t rx = RoundExtended(X), ry = RoundExtended(Y);
  int t = 0;
  if (rx < 0 || rx >= J.W || ry < 0 || ry >= J.H) {
    Outside = 1;
  } else {
    Outside = 0;
    long double a2[2 * K + 1], b2[2 * K + 1];
    int32_t ai[2 * K + 1], bj[2 * K + 1];
    int na = 0, nb = 0;
    for (int64_t i = std::max<int64_t>(0, rx - K); i <= std::min<int64_t>(J.W - 1, rx + K); ++i) {
      const long double a = X - static_cast<long double>(i);
      if (std::fabs(a) < R) {
        a2[na] = a * a;
        ai[na++] = static_cast<int32_t>(i * 3);
      }
    }
    for (int64_t j = std::max<int64_t>(0, ry - K); j <= std::min<int64_t>(J.H - 1, ry + K); ++j) {
      const long double b = Y - static_cast<long double>(j);
      if (std::fabs(b) < R) {
        b2[nb] = b * b;
        bj[nb++] = static_cast<int32_t>(j * J.SrcStride);
      }
    }
    for (int p = 0; p < na; ++p)
      for (int q = 0; q < nb; ++q) {
        const long double d2 = a2[p] + b2[q];
        if (d2 < R2) {
          const long double d = std::sqrt(d2);
          if (d < R) {
            Wt[t * Pitch] = static_cast<double>(Kernel<F>(d));
            Off[t * Pitch] = ai[p] + bj[q];
            ++t;
          }
        }
      }
  }
  for (; t < J.Taps; ++t) {
    Wt[t * Pitch] = 0.0;
    Off[t * Pitch] = 0;
  }
}

// The same for the filters of support 1 (Triangle, Hermite): the columns floor(x) and
// floor(x) + 1 and the same rows are the only ones closer than 1, so the four taps are
// worked out without a branch on the data; a tap at distance 1 or more, or beyond the
// image, gets weight 0 (and a valid pixel), which adds nothing.
template <int F>
__attribute__((always_inline)) inline void PixelTapsUnit(const TRotateJob& J, long double X, long double Y, int32_t* Off,
                                                         double* Wt, size_t Pitch, uint8_t& Outside)
{
  const int64_t rx = RoundExtended(X), ry = RoundExtended(Y);
  if (rx < 0 || rx >= J.W || ry < 0 || ry >= J.H) {
    Outside = 1;
    for (int t = 0; t < 4; ++t) {
      Wt[t * Pitch] = 0.0;
      Off[t * Pitch] = 0;
    }
    return;
  }
  Outside = 0;
  const int64_t fx = rx - (X < static_cast<long double>(rx)), fy = ry - (Y < static_cast<long double>(ry));
  const long double a[2] = {X - static_cast<long double>(fx), X - static_cast<long double>(fx + 1)};
  const long double b[2] = {Y - static_cast<long double>(fy), Y - static_cast<long double>(fy + 1)};
  const long double a2[2] = {a[0] * a[0], a[1] * a[1]};
  const long double b2[2] = {b[0] * b[0], b[1] * b[1]};
  const bool columnIn[2] = {fx >= 0, fx + 1 < J.W};
  const bool rowIn[2] = {fy >= 0, fy + 1 < J.H};
  const int32_t column[2] = {static_cast<int32_t>(3 * (fx >= 0 ? fx : rx)), static_cast<int32_t>(3 * (fx + 1 < J.W ? fx + 1 : rx))};
  const int32_t row[2] = {static_cast<int32_t>((fy >= 0 ? fy : ry) * J.SrcStride),
                          static_cast<int32_t>((fy + 1 < J.H ? fy + 1 : ry) * J.SrcStride)};
  for (int p = 0; p < 2; ++p)
    for (int q = 0; q < 2; ++q) {
      const int t = 2 * p + q;
      const long double d = std::sqrt(a2[p] + b2[q]);
      const double k = static_cast<double>(Kernel<F>(d));
      const uint64_t keep = -static_cast<uint64_t>((d < 1.0L) & columnIn[p] & rowIn[q]);
      uint64_t bits;
      std::memcpy(&bits, &k, sizeof bits);
      bits &= keep;
      std::memcpy(&Wt[t * Pitch], &bits, sizeof bits);
      Off[t * Pitch] = column[p] + row[q];
    }
}

template <int F>
void KernelBand(const TRotateJob& J, int32_t V0, int32_t V1, uint8_t* Tile)
{
  const int32_t band = V0 / BandRows;
  const int32_t tc = J.TileColumns;
  const size_t rowEntries = static_cast<size_t>(J.Taps) * tc;
  double* weights = reinterpret_cast<double*>(Tile);
  int32_t* offsets = reinterpret_cast<int32_t*>(weights + rowEntries * BandRows);
  uint8_t* outside = reinterpret_cast<uint8_t*>(offsets + rowEntries * BandRows);
  for (int32_t c0 = 0; c0 < J.W2; c0 += tc) {
    const int32_t n = std::min(tc, J.W2 - c0);
    const int32_t padded = (n + J.Lanes - 1) / J.Lanes * J.Lanes;
    for (int32_t c = 0; c < n; ++c) {
      const int32_t u = c0 + c;
      const TColumnWalk& walk = J.Columns[u];
      long double x = J.Checkpoints[static_cast<size_t>(band) * J.W2 + u].X;
      long double y = J.Checkpoints[static_cast<size_t>(band) * J.W2 + u].Y;
      const long double sx = walk.StepX, sy = walk.StepY;
      for (int32_t v = V0; v < V1; ++v) {
        const size_t r = static_cast<size_t>(v - V0);
        uint8_t& out = outside[r * tc + c];
        if constexpr (F == 1 || F == 2)
          PixelTapsUnit<F>(J, x, y, offsets + r * rowEntries + c, weights + r * rowEntries + c, tc, out);
        else
          PixelTaps<F>(J, x, y, offsets + r * rowEntries + c, weights + r * rowEntries + c, tc, out);
        J.Outside[static_cast<size_t>(v) * J.W2 + u] = out;
        x += sx;
        y += sy;
      }
    }
    // Lanes past the last column read a valid pixel with weight 0 and are not stored.
    for (int32_t v = V0; v < V1; ++v) {
      const size_t r = static_cast<size_t>(v - V0);
      for (int32_t c = n; c < padded; ++c) {
        outside[r * tc + c] = 1;
        for (int t = 0; t < J.Taps; ++t) {
          weights[r * rowEntries + t * tc + c] = 0.0;
          offsets[r * rowEntries + t * tc + c] = 0;
        }
      }
      J.KernelRow(J.Src, offsets + r * rowEntries, weights + r * rowEntries, tc, J.Taps, outside + r * tc, n,
                  J.Dest->PixelPtr(c0, v));
    }
  }
}

// The Hermite filter with double-double rows: the lanes walk their columns down the band
// row by row and hand each row's positions to the weights and sums.
void HermiteBand(const TRotateJob& J, int32_t V0, int32_t V1, uint8_t* Tile)
{
  const int32_t band = V0 / BandRows;
  const int32_t tc = J.TileColumns;
  // Per column: the lanes' state and steps; per row: positions, weights and the marks of
  // the weights to work in 80 bits.
  long double* exact = reinterpret_cast<long double*>(Tile);
  long double* steps = exact + 2 * tc;
  uint64_t* m = reinterpret_cast<uint64_t*>(steps + 2 * tc);
  int64_t* k = reinterpret_cast<int64_t*>(m + 2 * tc);
  uint64_t* shift = reinterpret_cast<uint64_t*>(k + 2 * tc);
  double* scale = reinterpret_cast<double*>(shift + 2 * tc);
  double* pos = scale + 2 * tc;  // AXH, AXL, AYH, AYL
  double* weights = pos + 4 * tc;
  int32_t* rxy = reinterpret_cast<int32_t*>(weights + 4 * tc);
  uint32_t* redo = reinterpret_cast<uint32_t*>(rxy + 2 * tc);
  int32_t* ahead = reinterpret_cast<int32_t*>(redo + tc);  // two rows' steps, rounded
  TLxRotation3Walk walk{};
  for (int c = 0; c < 2; ++c) {
    walk.M[c] = m + c * tc;
    walk.K[c] = k + c * tc;
    walk.Shift[c] = shift + c * tc;
    walk.Scale[c] = scale + c * tc;
    walk.Exact[c] = exact + c * tc;
    walk.Step[c] = steps + c * tc;
  }
  walk.W = J.W;
  walk.H = J.H;
  for (int32_t c0 = 0; c0 < J.W2; c0 += tc) {
    const int32_t n = std::min(tc, J.W2 - c0);
    const int32_t padded = (n + J.Lanes - 1) / J.Lanes * J.Lanes;
    walk.Count = padded;
    for (int32_t c = 0; c < padded; ++c) {
      // Lanes past the last column stand still far outside.
      const TPosition start = c < n ? J.Checkpoints[static_cast<size_t>(band) * J.W2 + c0 + c] : TPosition{-1536.0L, -1536.0L};
      steps[c] = c < n ? J.Columns[c0 + c].StepX : 0.0L;
      steps[tc + c] = c < n ? J.Columns[c0 + c].StepY : 0.0L;
      LxRotation3WalkSet(start.X, steps[c], m[c], k[c], shift[c], scale[c], exact[c]);
      LxRotation3WalkSet(start.Y, steps[tc + c], m[tc + c], k[tc + c], shift[tc + c], scale[tc + c], exact[tc + c]);
      ahead[c] = static_cast<int32_t>(std::lrint(static_cast<double>(2 * steps[c])));
      ahead[tc + c] = static_cast<int32_t>(std::lrint(static_cast<double>(2 * steps[tc + c])));
    }
    for (int32_t v = V0; v < V1; ++v) {
      TLxRotation3HermiteRow row{J.Src, J.SrcStride, J.W, J.H, rxy, rxy + tc, pos, pos + tc, pos + 2 * tc, pos + 3 * tc,
                                 n, J.Dest->PixelPtr(c0, v), weights, redo, true, true};
      J.WalkRow(walk, row, J.Outside + static_cast<size_t>(v) * J.W2 + c0);
      // The gathers defeat the hardware's prefetching: ask for the source lines two rows
      // ahead while this row is worked.
      for (int32_t c = 0; c < n; c += 4) {
        // Rows j and j + 1: with one source row, the spare row below it.
        const int32_t i = std::max(0, std::min(J.W - 1, rxy[c] + ahead[c]));
        const int32_t j = std::max(0, std::min(J.H - 2, rxy[tc + c] + ahead[tc + c]));
        const uint8_t* p = J.Src + static_cast<ptrdiff_t>(j) * J.SrcStride + 3 * i;
        __builtin_prefetch(p);
        __builtin_prefetch(p + J.SrcStride);
      }
      J.HermiteRow(row);
    }
  }
}

void RunBand(const TRotateJob& J, int Filter, int32_t V0, int32_t V1, uint8_t* Tile)
{
  switch (Filter) {
    case 0: NearestBand(J, V0, V1, Tile); break;
    case 1: KernelBand<1>(J, V0, V1, Tile); break;
    case 2:
      if (J.HermiteRow)
        HermiteBand(J, V0, V1, Tile);
      else
        KernelBand<2>(J, V0, V1, Tile);
      break;
    case 3: KernelBand<3>(J, V0, V1, Tile); break;
    case 4: KernelBand<4>(J, V0, V1, Tile); break;
    case 5: KernelBand<5>(J, V0, V1, Tile); break;
    default: KernelBand<6>(J, V0, V1, Tile); break;
  }
}

template <class T>
std::unique_ptr<T[]> TryAllocate(size_t Count)
{
  return std::unique_ptr<T[]>(new (std::nothrow) T[Count]);
}

}  // namespace

TLxRotation3Compute::TLxRotation3Compute() = default;
TLxRotation3Compute::~TLxRotation3Compute() = default;

bool TLxRotation3Compute::SetSource(const TLxPixels& Source)
{
  if (Source.FPixelFormat != LxPixelFormat24 || !Source.FBits || Source.FWidth <= 0 || Source.FHeight <= 0)
    return false;
  // One spare row below the image: the vector paths read four bytes per pixel.
  auto copy = std::unique_ptr<TLxPixelBuffer>(new (std::nothrow) TLxPixelBuffer);
  if (!copy || !copy->SetFormat(Source.FPixelFormat, TRect(0, 0, Source.FWidth, Source.FHeight + 1)) || !copy->FBits)
    return false;
  copy->FHeight = Source.FHeight;
  copy->CopyRect(0, 0, Source.GetBounds(), Source);
  FSource = std::move(copy);
  FSourceWidth = Source.FWidth;
  FSourceHeight = Source.FHeight;
  const long double w = FSourceWidth, h = FSourceHeight;
  FDiagonal = std::sqrt(w * w + h * h);
  FDiagonalAngle = std::atan(h / (FSourceWidth < 2 ? 1.0L : w));
  return true;
}

void TLxRotation3Compute::ReleaseSource()
{
  FSource.reset();
  ReleaseWork();
}

void TLxRotation3Compute::ReleaseWork()
{
  FOutside.reset();
  FOutsideCapacity = 0;
  FScratch.reset();
  FScratchSize = 0;
}

void TLxRotation3Compute::OutputSize(int32_t& Width, int32_t& Height) const
{
  if (!FSource) {
    Width = Height = 0;
    return;
  }
  const long double d = FDiagonal, phi = FDiagonalAngle, theta = FAngle;
  const long double w = d * std::max(std::fabs(std::cos(theta + phi)), std::fabs(std::cos(theta - phi)));
  const long double h = d * std::max(std::fabs(std::sin(theta + phi)), std::fabs(std::sin(theta - phi)));
  Width = static_cast<int32_t>(RoundExtended(w));
  Height = static_cast<int32_t>(RoundExtended(h));
}

bool TLxRotation3Compute::Rotate(int Filter, TLxPixels& Dest, ILxProgress* Progress)
{
  if (!FSource || !FSource->FBits || Filter < 0 || Filter >= LxRotationFilterCount)
    return false;
  int32_t w2, h2;
  OutputSize(w2, h2);
  if (Dest.FWidth != w2 || Dest.FHeight != h2 || Dest.FPixelFormat != LxPixelFormat24
      || (w2 > 0 && h2 > 0 && !Dest.FBits))
    return false;
  // Source offsets are 32-bit.
  if (static_cast<int64_t>(FSource->FStride) * FSource->FHeight > INT32_MAX)
    return false;

  const size_t pixels = static_cast<size_t>(w2) * static_cast<size_t>(h2);
  const int32_t bands = (h2 + BandRows - 1) / BandRows;
  const int threads = LxThreadCount();
  const int taps = TapSlots(Filter);
  const int32_t tileColumns = taps > 16 ? 32 : taps > 0 ? 128 : 512;
  const size_t tileBytes = taps == 0 ? static_cast<size_t>(BandRows) * tileColumns * sizeof(int32_t)
                                     : static_cast<size_t>(BandRows) * tileColumns
                                         * (static_cast<size_t>(taps) * (sizeof(double) + sizeof(int32_t)) + 1);

  // Work memory is kept from one rotation to the next (previews follow each other at the same
  // size); it is replaced only when too small, and all of it is had before anything changes.
  const auto align = [](size_t N) { return (N + 63) / 64 * 64; };
  const size_t walksBytes = align(sizeof(TColumnWalk) * std::max<int32_t>(w2, 1));
  const size_t marksBytes = align(sizeof(TPosition) * std::max<size_t>(static_cast<size_t>(bands) * w2, 1));
  const size_t scratchBytes = walksBytes + marksBytes + tileBytes * threads;
  std::unique_ptr<uint8_t[]> outside, scratch;
  if (FOutsideCapacity < std::max<size_t>(pixels, 1) && !(outside = TryAllocate<uint8_t>(std::max<size_t>(pixels, 1))))
    return false;
  if (FScratchSize < scratchBytes && !(scratch = TryAllocate<uint8_t>(scratchBytes)))
    return false;
  if (outside) {
    FOutside = std::move(outside);
    FOutsideCapacity = std::max<size_t>(pixels, 1);
  }
  if (scratch) {
    FScratch = std::move(scratch);
    FScratchSize = scratchBytes;
  }

  const int32_t W = FSourceWidth, H = FSourceHeight;
  const double cx2 = (w2 - 1) / 2.0, cy2 = (h2 - 1) / 2.0;
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
  const long double cosT = std::cos(FAngle), sinT = std::sin(FAngle);
  const long double last = static_cast<long double>(h2 - 1);
  const long double steps = std::max(h2 - 1, 1);
  TColumnWalk* walks = reinterpret_cast<TColumnWalk*>(FScratch.get());
  TPosition* marks = reinterpret_cast<TPosition*>(FScratch.get() + walksBytes);

  // Each column's start and end exactly, its increment, and one walk down it that records
  // where every band starts.
  LxParallelItems(w2, {.Schedule = TLxSchedule::Static, .SerialBelow = 65}, [&](int64_t column) {
    const int32_t u = static_cast<int32_t>(column);
    const long double du = static_cast<long double>(u) - cx2;
    const long double dv0 = 0.0L - cy2, dv1 = last - cy2;
    const long double x0 = du * cosT - dv0 * sinT + cx, y0 = du * sinT + dv0 * cosT + cy;
    const long double x1 = du * cosT - dv1 * sinT + cx, y1 = du * sinT + dv1 * cosT + cy;
    TColumnWalk& walk = walks[u];
    walk.StepX = (x1 - x0) / steps;
    walk.StepY = (y1 - y0) / steps;
    long double x = x0, y = y0;
    for (int32_t b = 0; b < bands; ++b) {
      marks[static_cast<size_t>(b) * w2 + u] = TPosition{x, y};
      if (b + 1 < bands) {
        x = LxRotation3WalkAdvance(x, walk.StepX, BandRows);
        y = LxRotation3WalkAdvance(y, walk.StepY, BandRows);
      }
    }
  });

  TRotateJob job{};
  job.Src = FSource->FBits;
  job.SrcStride = FSource->FStride;
  job.W = W;
  job.H = H;
  job.W2 = w2;
  job.H2 = h2;
  job.Columns = walks;
  job.Checkpoints = marks;
  job.Outside = FOutside.get();
  job.Dest = &Dest;
  job.Taps = taps;
  job.TileColumns = tileColumns;
  job.TileBytes = tileBytes;
  job.Tiles = FScratch.get() + walksBytes + marksBytes;
  // The widest path the chosen level allows whose every instruction the processor has.
  const TLxKernelPath path = LxKernelPath();
  const TLxCpuFeatures& cpu = LxCpuFeatures();
  if (path == TLxKernelPath::Avx512 && cpu.HasAvx512BWDQVL()) {
    job.Lanes = LxRotation3Avx512::Lanes();
    job.NearestRow = LxRotation3Avx512::NearestRow;
    job.KernelRow = LxRotation3Avx512::KernelRow;
    job.HermiteRow = cpu.Fma ? LxRotation3HermiteAvx512::HermiteRow : nullptr;
    job.WalkRow = LxRotation3HermiteAvx512::WalkRow;
  } else if (path != TLxKernelPath::Portable && cpu.HasAvx2()) {
    job.Lanes = LxRotation3Avx2::Lanes();
    job.NearestRow = LxRotation3Avx2::NearestRow;
    job.KernelRow = LxRotation3Avx2::KernelRow;
    job.HermiteRow = cpu.HasAvx2Fma() ? LxRotation3HermiteAvx2::HermiteRow : nullptr;
    job.WalkRow = LxRotation3HermiteAvx2::WalkRow;
  } else {
    job.Lanes = LxRotation3Portable::Lanes();
    job.NearestRow = LxRotation3Portable::NearestRow;
    job.KernelRow = LxRotation3Portable::KernelRow;
    job.HermiteRow = nullptr;
  }

  // With a meter every band is worth its share of the output columns in proportion to its
  // rows, one step per output column in all.
  if (Progress)
    Progress->Reset(w2);
  const auto due = [&](int32_t Bands) {
    return static_cast<int64_t>(w2) * std::min(h2, Bands * BandRows) / std::max(h2, 1);
  };
  LxParallelItems(
    bands, {.Threads = threads, .Progress = Progress},
    [&](int64_t b, int thread) {
      const int32_t y0 = static_cast<int32_t>(b) * BandRows;
      RunBand(job, Filter, y0, std::min(h2, y0 + BandRows), job.Tiles + job.TileBytes * thread);
    },
    [&](int64_t b) { return due(static_cast<int32_t>(b) + 1) - due(static_cast<int32_t>(b)); });
  // No rows: the columns are still stepped.
  if (Progress && bands == 0)
    for (int32_t x = 0; x < w2; ++x)
      Progress->Step();

  FWidth = w2;
  FHeight = h2;
  FindCropRect();
  return true;
}

bool TLxRotation3Compute::IsOutside(int32_t X, int32_t Y) const
{
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight || !FOutside)
    return true;
  return FOutside[static_cast<size_t>(Y) * FWidth + X] != 0;
}

void TLxRotation3Compute::FindCropRect()
{
  const int32_t w2 = FWidth, h2 = FHeight;
  const auto inside = [this](int32_t X, int32_t Y) { return !IsOutside(X, Y); };
  const int32_t x = w2 / 2, y = h2 / 2;
  int32_t left = x, right = x, top = y, bottom = y;

  while (top > 0 && inside(x, top))
    --top;
  while (bottom < h2 && inside(x, bottom))
    ++bottom;
  while (left > 0 && inside(left, y))
    --left;
  while (right < w2 && inside(right, y))
    ++right;

  const auto rowInside = [&](int32_t Y, int32_t X0, int32_t X1) {
    for (int32_t i = X0; i < X1; ++i)
      if (!inside(i, Y))
        return false;
    return true;
  };
  const auto columnInside = [&](int32_t X, int32_t Y0, int32_t Y1) {
    for (int32_t j = Y0; j < Y1; ++j)
      if (!inside(X, j))
        return false;
    return true;
  };

  bool moved;
  do {
    moved = false;
    if (!rowInside(top, left, right)) {
      ++top;
      moved = true;
    }
    if (!rowInside(bottom - 1, left, right)) {
      --bottom;
      moved = true;
    }
    if (!columnInside(left, top, bottom)) {
      ++left;
      moved = true;
    }
    if (!columnInside(right - 1, top, bottom)) {
      --right;
      moved = true;
    }
  } while (moved && top < bottom - 1 && left < right - 1);

  do {
    moved = false;
    if (top > 0 && rowInside(top - 1, left, right)) {
      --top;
      moved = true;
    }
    if (bottom < h2 && rowInside(bottom, left, right)) {
      ++bottom;
      moved = true;
    }
    if (left > 0 && columnInside(left - 1, top, bottom)) {
      --left;
      moved = true;
    }
    if (right < w2 && columnInside(right, top, bottom)) {
      ++right;
      moved = true;
    }
  } while (moved);

  FCropRect = TRect(left, top, right, bottom);
}

void TLxRotation3Compute::MoveCropRows(uint8_t* Bits, int32_t Stride, int32_t NewStride, int32_t BytesPerPixel)
{
  // Rows move towards the start, so going down the rows never overwrites one not yet moved.
  const TRect r = FCropRect;
  const size_t bytes = static_cast<size_t>(r.Width()) * BytesPerPixel;
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    std::memmove(Bits + static_cast<ptrdiff_t>(y - r.Top) * NewStride,
                 Bits + static_cast<ptrdiff_t>(y) * Stride + static_cast<ptrdiff_t>(r.Left) * BytesPerPixel, bytes);
}

bool TLxRotation3Compute::CropToRect(TLxPixels& Pixels)
{
  const TRect r = FCropRect;
  if (r.IsEmpty() || r.Left < 0 || r.Top < 0 || r.Right > FWidth || r.Bottom > FHeight || !FOutside
      || Pixels.FWidth != FWidth || Pixels.FHeight != FHeight || Pixels.FPixelFormat != LxPixelFormat24
      || !Pixels.FBits)
    return false;
  MoveCropRows(Pixels.FBits, Pixels.FStride, Pixels.FStride, Pixels.FBytesPerPixel);
  MoveCropRows(FOutside.get(), FWidth, r.Width(), 1);
  FWidth = r.Width();
  FHeight = r.Height();
  FCropRect = TRect();
  return true;
}

bool TLxRotation3Compute::CropToRect(TLxLTBitmap& Bitmap)
{
  const TRect r = FCropRect;
  if (r.IsEmpty() || r.Left < 0 || r.Top < 0 || r.Right > FWidth || r.Bottom > FHeight || !FOutside
      || Bitmap.GetWidth() != FWidth || Bitmap.GetHeight() != FHeight || !Bitmap.Crop(r))
    return false;
  MoveCropRows(FOutside.get(), FWidth, r.Width(), 1);
  FWidth = r.Width();
  FHeight = r.Height();
  FCropRect = TRect();
  return true;
}
