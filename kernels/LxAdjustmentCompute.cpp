/*
 * Colour adjustment over two 24-bit buffers whose overlapping top-left rectangle is processed.
 * Compute dispatches by type: brightness, contrast and gamma fill three 256-entry tables from
 * FRed, FGreen and FBlue, contrast after the channel means, and ApplyTables maps every source byte
 * through its channel's table in parallel rows, using the VBMI row when available. Saturation
 * clamps the strengths and uses the AVX-512 or AVX2 rows with precomputed level tables, otherwise
 * SaturateBytes. SaturatePixel is the reference formula, and every vector form finishes its row's
 * tail with it.
 */
#include "kernels/LxAdjustmentCompute.h"

#include "kernels/AnaliticGeometry.h"
#include "kernels/LxAdjustmentSimd.h"
#include "kernels/LxParallel.h"
#include "kernels/LxProgress.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Strength 50 corresponds to a shift of 255.
constexpr double StrengthUnit = 50.0 / 255.0;

// Rows per piece of the parallel passes.
constexpr int32_t RowChunk = 8;

inline const uint8_t* Row(const TLxPixels* P, int32_t Y)
{
  return P->FBits + static_cast<ptrdiff_t>(Y) * P->FStride;
}

inline uint8_t* Row(TLxPixels* P, int32_t Y)
{
  return P->FBits + static_cast<ptrdiff_t>(Y) * P->FStride;
}

// Round half to even for 0 <= V < 2^52 by the 2^52 sum; the vector form below does the same.
inline int32_t RoundNonNegative(double V)
{
  // Adding 2^52 leaves no fraction bits, so the addition rounds: 2.5 + 2^52 rounds to the even
  // 2^52 + 2 and yields 2.
  return static_cast<int32_t>((V + 0x1p52) - 0x1p52);
}

typedef double TVecD8 __attribute__((vector_size(64)));
typedef int64_t TVecL8 __attribute__((vector_size(64)));
typedef int32_t TVecI8 __attribute__((vector_size(32)));

// Saturation of Count pixels, 8 at a time, each lane by exactly the arithmetic of
// SaturatePixel; pixels that stay (grey, or a brightest channel of strength 0) are selected
// back unchanged.
__attribute__((target_clones("avx512f", "avx2", "default")))
void SaturateBytes(const uint8_t* Source, uint8_t* Dest, int32_t Count, int32_t Red, int32_t Green, int32_t Blue)
{
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    TVecI8 b, g, r;
    for (int k = 0; k < 8; ++k) {
      b[k] = Source[3 * (i + k)];
      g[k] = Source[3 * (i + k) + 1];
      r[k] = Source[3 * (i + k) + 2];
    }
    // Of each pair the larger wins, the earlier byte on equality.
    const TVecI8 bg = b >= g, br = b >= r, gr = g >= r;
    // Vector comparisons give -1 for true, so the negated sum counts the pairs a channel wins. For
    // b = g = r, blue wins both and green wins against red, so blue is max, green middle, red min;
    // the three counts are always 2, 1 and 0 once each.
    const TVecI8 winsB = -(bg + br);
    const TVecI8 winsG = -(~bg + gr);
    const TVecI8 maxB = winsB == 2, maxG = winsG == 2;
    const TVecI8 minB = winsB == 0, minG = winsG == 0;
    const TVecI8 mx = maxB ? b : (maxG ? g : r);
    const TVecI8 mn = minB ? b : (minG ? g : r);
    // The middle value is what remains of the sum after removing the extremes.
    const TVecI8 md = b + g + r - mx - mn;
    // The strength used is that of the brightest channel.
    const TVecI8 e = maxB ? Blue : (maxG ? Green : Red);
    const TVecI8 keep = (mx == mn) | (e == 0);
    // Kept pixels divide by 1 instead of 0; their results are dropped.
    const TVecD8 maxD = __builtin_convertvector(mx, TVecD8);
    const TVecD8 minD = __builtin_convertvector(mn, TVecD8);
    const TVecD8 midD = __builtin_convertvector(md, TVecD8);
    const TVecD8 eD = __builtin_convertvector(e, TVecD8);
    // The 32-bit mask is widened to match the 64-bit lanes of the doubles.
    const TVecL8 keepL = __builtin_convertvector(keep, TVecL8);
    const TVecD8 one = TVecD8{} + 1.0;
    const TVecD8 maxSafe = keepL ? one : maxD;
    const TVecD8 range = keepL ? one : maxD - minD;
    const TVecD8 f = (maxD - minD) / maxSafe;
    const TVecL8 lower = eD < 0.0;
    // A negative strength scales f towards 0, a positive one towards 1: at -50 fp is 0 and n
    // equals max (grey), at 50 fp is 1 and n is 0.
    const TVecD8 fp = lower ? f + f * eD / 50.0 : f + (1.0 - f) * eD / 50.0;
    const TVecD8 n = (1.0 - fp) * maxD;
    // With n = min the middle stays put, and with n = max it reaches max. Example: max 200, mid
    // 150, min 100 at strength 50: n = 0, mid becomes -100 * 50 / 100 + 150 = 100 and min becomes
    // 0.
    TVecD8 midNew = (n - minD) * (maxD - midD) / range + midD;
    TVecD8 minNew = n;
    midNew = keepL ? midD : midNew;
    minNew = keepL ? minD : minNew;
    const TVecI8 mid2 = __builtin_convertvector((midNew + 0x1p52) - 0x1p52, TVecI8);
    const TVecI8 min2 = __builtin_convertvector((minNew + 0x1p52) - 0x1p52, TVecI8);
    const TVecI8 ob = maxB ? b : (minB ? min2 : mid2);
    const TVecI8 og = maxG ? g : (minG ? min2 : mid2);
    // Exactly one channel holds each rank, so red's masks are the complements of blue's and
    // green's.
    const TVecI8 maxR = ~(maxB | maxG), minR = ~(minB | minG);
    const TVecI8 orr = maxR ? r : (minR ? min2 : mid2);
    for (int k = 0; k < 8; ++k) {
      Dest[3 * (i + k)] = static_cast<uint8_t>(ob[k]);
      Dest[3 * (i + k) + 1] = static_cast<uint8_t>(og[k]);
      Dest[3 * (i + k) + 2] = static_cast<uint8_t>(orr[k]);
    }
  }
  for (; i < Count; ++i)
    TLxAdjustmentCompute::SaturatePixel(Source + 3 * i, Dest + 3 * i, Red, Green, Blue);
}

}  // namespace

bool TLxAdjustmentCompute::BuffersUsable() const
{
  return FSourcePixels && FTargetPixels && FSourcePixels->FBits && FTargetPixels->FBits
         && FSourcePixels->FBytesPerPixel == 3 && FTargetPixels->FBytesPerPixel == 3;
}

int32_t TLxAdjustmentCompute::Width() const
{
  return std::min(FSourcePixels->FWidth, FTargetPixels->FWidth);
}

int32_t TLxAdjustmentCompute::Height() const
{
  return std::min(FSourcePixels->FHeight, FTargetPixels->FHeight);
}

bool TLxAdjustmentCompute::Compute()
{
  if (!BuffersUsable())
    return false;
  // An unknown type falls through to the final false without touching the target.
  switch (static_cast<TLxAdjustmentType>(FAdjustmentType)) {
    case TLxAdjustmentType::Brightness:
      BrightnessTables();
      ApplyTables();
      return true;
    case TLxAdjustmentType::Contrast:
      // Means are recomputed only while FMeansStale is set; otherwise the last ones are reused.
      ComputeMeans();
      ContrastTables();
      ApplyTables();
      return true;
    case TLxAdjustmentType::Gamma:
      GammaTables();
      ApplyTables();
      return true;
    case TLxAdjustmentType::Saturation:
      Saturation();
      return true;
  }
  return false;
}

void TLxAdjustmentCompute::LineTable(double X1, double Y1, double X2, double Y2, uint8_t* Table)
{
  // Points closer than 0.001 apart in X would give an almost vertical line, so X2 is moved away.
  if (std::fabs(X2 - X1) <= 0.001)
    X2 = X1 + 0.001;
  const TLine line(X1, Y1, X2, Y2);
  for (int i = 0; i < 256; ++i) {
    const double v = line.Value(i);
    // A value that is not a number (no line) takes 0, as the clamp's first test leaves it.
    Table[i] = static_cast<uint8_t>(v > 0.0 ? (v < 255.0 ? RoundNonNegative(v) : 255) : 0);
  }
}

void TLxAdjustmentCompute::BrightnessTable(int32_t Strength, uint8_t* Table)
{
  // s = Strength * 5.1. Example: strength 10 gives s = 51 and the line through (-51, 0) and (204,
  // 255), so entry i is i + 51, saturating at 255 from i = 204.
  const double s = Strength / StrengthUnit;
  LineTable(-s, 0.0, 255.0 - s, 255.0, Table);
}

void TLxAdjustmentCompute::ContrastTable(int32_t Strength, double Mean, uint8_t* Table)
{
  const double s = Strength / StrengthUnit;
  const double m = Mean;
  // Both branches pass through (mean, mean), so the mean stays fixed. At 50 the two X values meet
  // at the mean and the guard turns the line into a near step; at -50 both Y values equal the mean
  // and the table is flat.
  if (Strength >= 0)
    LineTable(s * m / 255.0, 0.0, 255.0 - s * (255.0 - m) / 255.0, 255.0, Table);
  else
    LineTable(0.0, -s * m / 255.0, 255.0, 255.0 + s * (255.0 - m) / 255.0, Table);
}

void TLxAdjustmentCompute::GammaTable(int32_t Strength, uint8_t* Table)
{
  const double v = Strength;
  // Strength 0 gives exponent 1 and the identity table; 50 gives about 0.3, raising the mid-tones,
  // and -50 gives 3.333, lowering them.
  const double g = Strength > 0 ? 1.0 - v * 0.69996999699969997 / 50.0 : 1.0 - v * 2.333 / 50.0;
  for (int i = 0; i < 256; ++i) {
    const double v = 255.0 * std::pow(i / 255.0, g);
    // Within 0..255 for every strength of -50..50; the guards keep others defined.
    Table[i] = static_cast<uint8_t>(v >= 0.0 && v < 255.0 ? RoundNonNegative(v) : (v >= 255.0 ? 255 : 0));
  }
}

void TLxAdjustmentCompute::BrightnessTables()
{
  BrightnessTable(FRed, FRedTable);
  BrightnessTable(FGreen, FGreenTable);
  BrightnessTable(FBlue, FBlueTable);
}

void TLxAdjustmentCompute::ContrastTables()
{
  ContrastTable(FRed, FMeanR, FRedTable);
  ContrastTable(FGreen, FMeanG, FGreenTable);
  ContrastTable(FBlue, FMeanB, FBlueTable);
}

void TLxAdjustmentCompute::GammaTables()
{
  GammaTable(FRed, FRedTable);
  GammaTable(FGreen, FGreenTable);
  GammaTable(FBlue, FBlueTable);
}

void TLxAdjustmentCompute::ComputeMeans()
{
  // Skips when the means are current or the buffers cannot be read.
  if (!FMeansStale || !BuffersUsable())
    return;
  // One running float sum per channel in pixel order, rounded after every addition: the
  // order is part of the result, so this pass stays on one thread.
  float sb = 0.0f, sg = 0.0f, sr = 0.0f;
  const int32_t w = FSourcePixels->FWidth;
  for (int32_t y = 0; y < FSourcePixels->FHeight; ++y) {
    const uint8_t* p = Row(FSourcePixels, y);
    for (int32_t x = 0; x < w; ++x, p += 3) {
      sb = sb + static_cast<float>(p[0]);
      sg = sg + static_cast<float>(p[1]);
      sr = sr + static_cast<float>(p[2]);
    }
  }
  const double tw = FTargetPixels->FWidth;
  const double th = FTargetPixels->FHeight;
  FMeanB = static_cast<float>(sb * (1.0 / tw) / th);
  FMeanG = static_cast<float>(sg * (1.0 / tw) / th);
  FMeanR = static_cast<float>(sr * (1.0 / tw) / th);
  FMeansStale = false;
}

namespace {

// The tables' row without vectors. A function of its own: inside the row loop's closure every
// byte stored could alias the captured table pointers, which were then read again per byte
// (twice the time).
void TablesRow(const uint8_t* S, uint8_t* D, int32_t W, const uint8_t* Blue, const uint8_t* Green, const uint8_t* Red)
{
  for (int32_t x = 0; x < W; ++x) {
    D[3 * x] = Blue[S[3 * x]];
    D[3 * x + 1] = Green[S[3 * x + 1]];
    D[3 * x + 2] = Red[S[3 * x + 2]];
  }
}

}  // namespace

void TLxAdjustmentCompute::ApplyTables()
{
  if (!BuffersUsable())
    return;
  const int32_t w = Width();
  const uint8_t* tb = FBlueTable;
  const uint8_t* tg = FGreenTable;
  const uint8_t* tr = FRedTable;
  // Asked once before the pass instead of once per row.
  const bool vbmi = LxAdjustmentVbmi::Usable();
  LxParallelRows(Height(), RowChunk, {}, [&](int32_t Y0, int32_t Y1) {
    for (int32_t y = Y0; y < Y1; ++y) {
      if (vbmi) {
        LxAdjustmentVbmi::TablesRow(Row(FSourcePixels, y), Row(FTargetPixels, y), w, tb, tg, tr);
        continue;
      }
      TablesRow(Row(FSourcePixels, y), Row(FTargetPixels, y), w, tb, tg, tr);
    }
  });
}

void TLxAdjustmentCompute::SaturatePixel(const uint8_t* Source, uint8_t* Dest, int32_t Red, int32_t Green,
                                         int32_t Blue)
{
  const int32_t v[3] = {Source[0], Source[1], Source[2]};
  int wins[3] = {0, 0, 0};
  // Ties go to the earlier channel index, the same rule as the vector forms, so all three paths
  // rank equal bytes the same way.
  ++wins[v[0] >= v[1] ? 0 : 1];
  ++wins[v[0] >= v[2] ? 0 : 2];
  ++wins[v[1] >= v[2] ? 1 : 2];
  int hi = 0, mid = 0, lo = 0;
  for (int c = 0; c < 3; ++c) {
    if (wins[c] == 2)
      hi = c;
    else if (wins[c] == 1)
      mid = c;
    else
      lo = c;
  }
  const int32_t e = hi == 0 ? Blue : (hi == 1 ? Green : Red);
  // The output is built in a copy before Dest is written, which lets Source and Dest be the same
  // pixel.
  uint8_t out[3] = {Source[0], Source[1], Source[2]};
  // Beyond skipping grey pixels and zero strengths, this ensures max > min >= 0, so neither
  // division is by zero.
  if (v[hi] != v[lo] && e != 0) {
    const double mx = v[hi], md = v[mid], mn = v[lo], ed = e;
    const double f = (mx - mn) / mx;
    const double fp = e < 0 ? f + f * ed / 50.0 : f + (1.0 - f) * ed / 50.0;
    const double n = (1.0 - fp) * mx;
    out[mid] = static_cast<uint8_t>(RoundNonNegative((n - mn) * (mx - md) / (mx - mn) + md));
    out[lo] = static_cast<uint8_t>(RoundNonNegative(n));
  }
  Dest[0] = out[0];
  Dest[1] = out[1];
  Dest[2] = out[2];
}

void TLxAdjustmentCompute::Saturation()
{
  if (!BuffersUsable())
    return;
  // The meter steps only when FShowProgress is set and a meter was given.
  ILxProgress* progress = FShowProgress ? FProgress : nullptr;
  if (progress)
    progress->Reset(Height());
  const int32_t w = Width();
  // The vector rows and their level tables expect strengths within -50..50.
  const int32_t red = std::clamp(FRed, kLxAdjustmentMin, kLxAdjustmentMax);
  const int32_t green = std::clamp(FGreen, kLxAdjustmentMin, kLxAdjustmentMax);
  const int32_t blue = std::clamp(FBlue, kLxAdjustmentMin, kLxAdjustmentMax);
  const bool avx512 = LxAdjustmentAvx512::Usable();
  // AVX2 is used only when the AVX-512 rows are not.
  const bool avx2 = !avx512 && LxAdjustmentAvx2::Usable();
  std::vector<double> levels;
  if (avx512 || avx2) {
    // One table per channel in blue, green, red order, indexed by max * 256 + min, matching the
    // offsets the vector rows gather from. Tables of zero strength stay at 0; those pixels are
    // kept and never read them.
    levels.assign(3 * 65536, 0.0);
    const int32_t strengths[3] = {blue, green, red};
    for (int c = 0; c < 3; ++c)
      if (strengths[c] != 0)
        (avx512 ? LxAdjustmentAvx512::Levels : LxAdjustmentAvx2::Levels)(strengths[c], levels.data() + 65536 * c);
  }
  LxParallelRows(Height(), RowChunk, {.Progress = progress}, [&](int32_t Y0, int32_t Y1) {
    for (int32_t y = Y0; y < Y1; ++y)
      if (avx512)
        LxAdjustmentAvx512::SaturateRow(Row(FSourcePixels, y), Row(FTargetPixels, y), w, red, green, blue, levels.data());
      else if (avx2)
        LxAdjustmentAvx2::SaturateRow(Row(FSourcePixels, y), Row(FTargetPixels, y), w, red, green, blue, levels.data());
      else
        SaturateBytes(Row(FSourcePixels, y), Row(FTargetPixels, y), w, red, green, blue);
  });
}
