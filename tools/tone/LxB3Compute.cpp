/*
 * Computes two local adjustments on 24-bit pixel buffers: a lightening that scales each pixel by a
 * gain derived from a local average of its brightest channel, and a local contrast that maps each
 * channel through a three-segment tone curve around that channel's local mean. Prepare frees any
 * earlier averages, creates new ones and fills their per-column source lines from the source
 * image. Apply then runs the averages, copies the source into the target where needed, and writes
 * the result band by band. Apply returns false unless Prepare has succeeded, and the column bands
 * run in parallel through OpenMP.
 */
#include "tools/tone/LxB3Compute.h"

#include "imaging/LxL/LxProgress.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Columns per band of the per-pixel steps: each row of the image is visited in pieces of
// this many pixels.
constexpr int32_t ApplyBand = 256;

// Eight doubles and eight 32-bit integers, so a conversion between the two maps lane to lane.
typedef double TVecD8 __attribute__((vector_size(64)));
typedef int32_t TVecI8 __attribute__((vector_size(32)));

// Columns go to the threads in bands; with a meter the bands go in slices and the calling
// thread steps the meter once per column of each finished slice.
template <class Fn>
void RunColumns(int32_t Width, ILxProgress* Progress, Fn Columns)
{
  constexpr int32_t Band = ApplyBand;
  const int32_t bands = (Width + Band - 1) / Band;
  // Example: Width 1000 gives 4 bands. With a meter the slice is max(1, 4/64) = 1, so each band
  // runs alone and the meter steps after it. Without a meter the slice is 4, and all bands share
  // one parallel loop.
  const int32_t slice = Progress ? std::max(1, bands / 64) : std::max(bands, 1);
  for (int32_t first = 0; first < bands; first += slice) {
    const int32_t last = std::min(bands, first + slice);
#pragma omp parallel for schedule(dynamic) if (last - first > 1)
    for (int32_t b = first; b < last; ++b)
      Columns(b * Band, std::min(Width, (b + 1) * Band));
    // The steps over all slices add up to Width. With Width 1000, the last slice covers columns
    // 768..999, which is 232 steps.
    if (Progress)
      for (int32_t x = first * Band; x < std::min(Width, last * Band); ++x)
        Progress->Step();
  }
}

// Rounds to the nearest integer and clips to 0..INT32_MAX. NaN fails the comparison and also gives
// INT32_MAX.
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
  // Example: 2.5 + 2^52 rounds to 2^52 + 2, so the result is 2; -2.5 gives -2.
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
    const TVecD8 v = {double(Source[i]),     double(Source[i + 1]), double(Source[i + 2]), double(Source[i + 3]),
                      double(Source[i + 4]), double(Source[i + 5]), double(Source[i + 6]), double(Source[i + 7])};
    const TVecD8 m = {double(Means[i]),     double(Means[i + 1]), double(Means[i + 2]), double(Means[i + 3]),
                      double(Means[i + 4]), double(Means[i + 5]), double(Means[i + 6]), double(Means[i + 7])};
    // The curve's two knees. Example: with K = 0.3 and M = 100, p1 = (65, 35) and p2 = (177.5,
    // 200.75).
    const TVecD8 p1x = (1.0 + K) * m / 2.0;
    const TVecD8 p1y = (1.0 - K) * m / 2.0;
    const TVecD8 p2x = m + (1.0 - K) * (255.0 - m) / 2.0;
    const TVecD8 p2y = m + (1.0 + K) * (255.0 - m) / 2.0;
    // Comparisons give lanes of -1 or 0, which the vector ?: uses to pick per lane.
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
    // Handles a nearly vertical segment, for example the middle one at K = 1 where p1x = p2x = M.
    // The division by zero above still happens in that lane, but its result is discarded here.
    const TVecD8 y = adx <= 0.001 ? (y1 + y2) / 2.0 : slope;
    const TVecD8 c = y < zero ? zero : (y > top ? top : y);
    // Clamping before the 2^52 rounding gives the same result as the scalar path's clamp after
    // rounding, because 0 and 255 are integers.
    const TVecI8 r = __builtin_convertvector((c + 0x1p52) - 0x1p52, TVecI8);
    for (int k = 0; k < 8; ++k)
      Dest[i + k] = static_cast<uint8_t>(r[k]);
  }
  // A tail of fewer than eight values uses the scalar curve, which yields the same bytes.
  for (; i < Count; ++i)
    Dest[i] = static_cast<uint8_t>(TLxLocalContrastCompute::ToneCurve(Source[i], Means[i], K));
}

// Rows of the image lie far apart while a band walks down them; fetch a few rows ahead.
inline void PrefetchRow(const TLxPixels* P, int32_t X0, int32_t Count, int32_t Y, bool ForWrite)
{
  constexpr int32_t Ahead = 6;
  // The last six rows are not prefetched; rows beyond the image are never addressed.
  if (Y + Ahead >= P->FHeight)
    return;
  const uint8_t* row = P->FBits + static_cast<ptrdiff_t>(Y + Ahead) * P->FStride + static_cast<ptrdiff_t>(X0) * 3;
  // One hint per 64 bytes, plus one at the row's last byte, so the final cache line is touched
  // even when 3*Count is not a multiple of 64.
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
    // Example: source 200 with gain 1.5 gives 300, which is clipped to 255. Source 100 with gain 2
    // gives 200.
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

inline uint8_t* Pixel(const TLxPixels* P, int32_t X, int32_t Y)
{
  // Three bytes per pixel and FStride bytes per row; the ptrdiff_t casts keep the offset from
  // overflowing 32 bits on large images.
  return P->FBits + static_cast<ptrdiff_t>(Y) * P->FStride + static_cast<ptrdiff_t>(X) * 3;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TLxB3Compute

int32_t TLxB3Compute::Width() const
{
  // The common width, so that an unequal target is never read or written outside its bounds.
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
    // A buffer without bits passes only when its width or height is not positive.
    return p && (p->FBits || p->FWidth <= 0 || p->FHeight <= 0) && p->FBytesPerPixel == 3;
  };
  return usable(FSourcePixels) && usable(FTargetPixels);
}

bool TLxB3Compute::Prepare()
{
  // Freeing first means a failed Prepare leaves no averages, and Apply then returns false.
  FreeAverages();
  if (!FSourcePixels || !BuffersUsable())
    return false;
  if (!CreateAverages())
    return false;
  RunColumns(FSourcePixels->FWidth, FShowProgress ? FProgress : nullptr,
             [this](int32_t X0, int32_t X1) { FillColumns(X0, X1); });
  return true;
}

bool TLxB3Compute::Apply()
{
  if (!HasAverages() || !BuffersUsable())
    return false;
  ComputeAverages();
  const bool sameSize = FSourcePixels->FWidth == FTargetPixels->FWidth
                        && FSourcePixels->FHeight == FTargetPixels->FHeight;
  // Where every pixel gets written anyway, the copy happens inside the columns.
  if (!(sameSize && WritesEveryPixel()))
    FTargetPixels->CopyFrom(*FSourcePixels);
  RunColumns(Width(), FShowProgress ? FProgress : nullptr,
             [this](int32_t X0, int32_t X1) { ApplyColumns(X0, X1); });
  // The meter is reset even when no progress was shown.
  if (FProgress)
    FProgress->Reset(0);
  return true;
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
  FAverage = std::make_unique<TQuickAverage>(FSourcePixels->FWidth, FSourcePixels->FHeight, FLightenTo);
  if (!FAverage->IsValid()) {
    FAverage.reset();
    return false;
  }
  FAverage->SetProgress(FProgress);
  return true;
}

// Produces radii from Diapason.Max down to Diapason.Min, each sqrt(PixelCount)·2^(b−8). It stops
// after a radius of 1 or less, or when Capacity is full. Example: 1,000,000 pixels with the range
// 8..10 gives 4000, 2000 and 1000.
int TLxBrightness3Compute::LevelRadii(int64_t PixelCount, TLxDiapason Diapason, int32_t* Radii, int Capacity)
{
  // An inverted range would average nothing and leave a stale result; take it as meant.
  if (Diapason.Min > Diapason.Max)
    std::swap(Diapason.Min, Diapason.Max);
  const double root = std::sqrt(static_cast<double>(std::max<int64_t>(PixelCount, 0)));
  int count = 0;
  for (int64_t b = Diapason.Max; b >= Diapason.Min && count < Capacity; --b) {
    // Clamping the exponent to ±64 keeps ldexp finite.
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
  // At most 16 passes, largest radius first, each averaging over what the previous pass left.
  const int count = LevelRadii(pixels, FDiapason, radii, 16);
  for (int i = 0; i < count; ++i)
    FAverage->Average(radii[i]);
}

void TLxBrightness3Compute::FillColumns(int32_t X0, int32_t X1)
{
  if (!FAverage)
    return;
  const int32_t h = FSourcePixels->FHeight;
  float* lines[ApplyBand];
  for (int32_t x0 = X0; x0 < X1; x0 += ApplyBand) {
    const int32_t x1 = std::min(X1, x0 + ApplyBand);
    for (int32_t x = x0; x < x1; ++x)
      lines[x - x0] = FAverage->SourceLine(x);
    for (int32_t y = 0; y < h; ++y) {
      PrefetchRow(FSourcePixels, x0, x1 - x0, y, false);
      const uint8_t* p = Pixel(FSourcePixels, x0, y);
      for (int32_t x = x0; x < x1; ++x, p += 3)
        lines[x - x0][y] = static_cast<float>(std::max(p[0], std::max(p[1], p[2])));
    }
  }
}

void TLxBrightness3Compute::ApplyColumns(int32_t X0, int32_t X1)
{
  if (!FAverage)
    return;
  const int32_t w = std::min(X1, std::min(Width(), FAverage->Rows()));
  const int32_t h = std::min(Height(), FAverage->Cols());
  const double target = FLightenTo;
  const float* lines[ApplyBand];
  alignas(64) double gain[3 * ApplyBand];
  for (int32_t x0 = X0; x0 < w; x0 += ApplyBand) {
    const int32_t count = std::min(w - x0, ApplyBand);
    for (int32_t i = 0; i < count; ++i)
      lines[i] = FAverage->AverageLine(x0 + i);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t i = 0; i < count; ++i) {
        const float m = lines[i][y];
        // The gain is the target divided by the mean, with the mean floored at 0.1. Example:
        // target 127 and mean 63.5 give a gain of 2, so (10, 20, 30) becomes (20, 40, 60). A mean
        // of 0 would give 1270, which is capped at 256.
        const double g = target / (m >= 0.1 ? static_cast<double>(m) : 0.1);
        // A gain of at most 1 leaves the pixel as it is; so does a gain of exactly 1.
        // Beyond 256 every non-zero channel clips anyway.
        const double k = g > 1.0 ? (g < 256.0 ? g : 256.0) : 1.0;
        // All three channels of a pixel share one gain, so their ratios are kept until clipping.
        gain[3 * i] = gain[3 * i + 1] = gain[3 * i + 2] = k;
      }
      PrefetchRow(FSourcePixels, x0, count, y, false);
      PrefetchRow(FTargetPixels, x0, count, y, true);
      ScaleBytes(Pixel(FSourcePixels, x0, y), Pixel(FTargetPixels, x0, y), gain, 3 * count);
    }
  }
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
  FAverageR = std::make_unique<TQuickAverage>(w, h, FLightenTo);
  FAverageG = std::make_unique<TQuickAverage>(w, h, FLightenTo);
  FAverageB = std::make_unique<TQuickAverage>(w, h, FLightenTo);
  if (!FAverageR->IsValid() || !FAverageG->IsValid() || !FAverageB->IsValid()) {
    FreeAverages();
    return false;
  }
  return true;
}

int32_t TLxLocalContrastCompute::VolumeRadius(int64_t PixelCount, int32_t Volume)
{
  // Levels outside 1..7 take the nearest level.
  const int32_t level = std::clamp(Volume, 1, 7);
  // Example: 4,000,000 pixels (root 2000) at level 4 gives a divisor of 128, so the radius is
  // 15.6, which rounds to 16.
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
  // All three averages are started before any of them averages.
  for (TQuickAverage* e : {FAverageR.get(), FAverageG.get(), FAverageB.get()}) {
    e->SetProgress(FProgress);
    e->Start(FShowProgress);
  }
  for (TQuickAverage* e : {FAverageR.get(), FAverageG.get(), FAverageB.get()})
    e->Average(r);
}

void TLxLocalContrastCompute::FillColumns(int32_t X0, int32_t X1)
{
  if (!HasAverages())
    return;
  const int32_t h = FSourcePixels->FHeight;
  float* lr[ApplyBand];
  float* lg[ApplyBand];
  float* lb[ApplyBand];
  for (int32_t x0 = X0; x0 < X1; x0 += ApplyBand) {
    const int32_t x1 = std::min(X1, x0 + ApplyBand);
    for (int32_t x = x0; x < x1; ++x) {
      lr[x - x0] = FAverageR->SourceLine(x);
      lg[x - x0] = FAverageG->SourceLine(x);
      lb[x - x0] = FAverageB->SourceLine(x);
    }
    for (int32_t y = 0; y < h; ++y) {
      PrefetchRow(FSourcePixels, x0, x1 - x0, y, false);
      const uint8_t* p = Pixel(FSourcePixels, x0, y);
      for (int32_t x = x0; x < x1; ++x, p += 3) {
        // The pixel bytes are in blue, green, red order; each channel feeds its own average.
        lb[x - x0][y] = p[0];
        lg[x - x0][y] = p[1];
        lr[x - x0][y] = p[2];
      }
    }
  }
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
  // The segments stay within 0..255; the clamp only guards the byte.
  return static_cast<int>(std::clamp(RoundEven(y), 0.0, 255.0));
}

void TLxLocalContrastCompute::ApplyColumns(int32_t X0, int32_t X1)
{
  // A strength of 0 gives K = 0, so the method returns without writing. With the default of 15, K
  // = 15/50 = 0.3.
  if (FLightenTo == 0 || !HasAverages())
    return;
  const int32_t w = std::min(X1, std::min(Width(), FAverageR->Rows()));
  const int32_t h = std::min(Height(), FAverageR->Cols());
  const double k = FLightenTo / 50.0;
  const float* lines[3][ApplyBand];
  alignas(64) float means[3 * ApplyBand];
  for (int32_t x0 = X0; x0 < w; x0 += ApplyBand) {
    const int32_t count = std::min(w - x0, ApplyBand);
    for (int32_t i = 0; i < count; ++i) {
      lines[0][i] = FAverageB->AverageLine(x0 + i);
      lines[1][i] = FAverageG->AverageLine(x0 + i);
      lines[2][i] = FAverageR->AverageLine(x0 + i);
    }
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t i = 0; i < count; ++i) {
        // The means are interleaved in the pixel's byte order, so CurveBytes pairs each byte with
        // its own channel's mean.
        means[3 * i] = lines[0][i][y];
        means[3 * i + 1] = lines[1][i][y];
        means[3 * i + 2] = lines[2][i][y];
      }
      PrefetchRow(FSourcePixels, x0, count, y, false);
      PrefetchRow(FTargetPixels, x0, count, y, true);
      CurveBytes(Pixel(FSourcePixels, x0, y), Pixel(FTargetPixels, x0, y), means, k, 3 * count);
    }
  }
}
