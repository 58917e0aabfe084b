/*
 * Tests the per-channel adjustment compute: its 256-entry brightness, gamma and contrast tables,
 * its saturation of single pixels against a rule restated here, the exactness of the division-free
 * quotients and level tables behind the vector saturation rows, whole images on each kernel path,
 * lazy contrast means, and progress and refusals. Each whole-image test wraps 24-bit buffers as
 * TLxPixels, sets strengths and FAdjustmentType, calls SetPixels and then Compute, and compares
 * bytes. LxSetKernelPath and the OpenMP thread count are process-wide, so tests that change them
 * set them back to Auto and the processor count at the end.
 */
#include "kernels/LxAdjustmentCompute.h"
#include "kernels/LxAdjustmentSimd.h"

#include "kernels/AnaliticGeometry.h"
#include "kernels/LxProgress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

struct Image
{
  int W = 0, H = 0, Stride = 0;
  std::vector<uint8_t> Bytes;
  // Rows are padded to a multiple of 4 bytes: width 167 gives 501 + 3 = 504, width 9 gives 30 & ~3
  // = 28.
  Image(int AW, int AH) : W(AW), H(AH), Stride((3 * AW + 3) & ~3), Bytes(static_cast<size_t>(Stride) * AH, 0) {}
  uint8_t* Px(int X, int Y) { return &Bytes[static_cast<size_t>(Y) * Stride + 3 * X]; }
  // The returned TLxPixels points into Bytes, so wrap only after the Image has its final buffer;
  // `Image out = in` makes a new buffer that must be wrapped on its own.
  TLxPixels Wrap()
  {
    TLxPixels p;
    InitPixels(p, TRect(0, 0, W, H), Bytes.data(), LxPixelFormat24, Stride);
    return p;
  }
};

// Every byte, padding included, takes the low 8 bits of one mt19937 draw, so a seed always gives
// the same image.
Image RandomImage(int W, int H, unsigned Seed)
{
  Image img(W, H);
  std::mt19937 rng(Seed);
  for (uint8_t& b : img.Bytes)
    b = static_cast<uint8_t>(rng());
  return img;
}

// Saturation of one pixel straight from the rules.
void ReferenceSaturate(const uint8_t* S, uint8_t* D, int Red, int Green, int Blue)
{
  // Ranks: of each pair the larger wins, the earlier byte on equality.
  int wins[3] = {0, 0, 0};
  // Ties go to the earlier index, so the three comparisons order the channels totally and the win
  // counts are 0, 1 and 2 in some order.
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b)
      ++wins[S[a] >= S[b] ? a : b];
  int mx = 0, md = 0, mn = 0;
  for (int c = 0; c < 3; ++c)
    (wins[c] == 2 ? mx : wins[c] == 1 ? md : mn) = c;
  // Indexed by byte order (blue, green, red): the brightest channel's strength is used for the
  // whole pixel.
  const int strengths[3] = {Blue, Green, Red};
  const int e = strengths[mx];
  for (int c = 0; c < 3; ++c)
    D[c] = S[c];
  // Grey pixels and strength 0 pass unchanged; this also keeps max - min and max (zero only when
  // the pixel is black, hence grey) out of the divisions below.
  if (S[mx] == S[mn] || e == 0)
    return;
  // Worked case 50,100,200 with red 25: f = 150 / 200 = 0.75, f2 = 0.75 + 0.25 * 0.5 = 0.875, n =
  // 0.125 * 200 = 25, middle = (25 - 50) * 100 / 150 + 100 = 83.3, rounded to 83.
  const double f = (static_cast<double>(S[mx]) - S[mn]) / S[mx];
  // A negative strength shrinks f towards 0 (at -50 n equals max, so the pixel goes grey); a
  // positive one pushes f towards 1 (at +50 n is 0).
  const double f2 = e < 0 ? f + f * e / 50.0 : f + (1.0 - f) * e / 50.0;
  const double n = (1.0 - f2) * S[mx];
  // The middle channel keeps its relative place: [min, max] is mapped linearly onto [n, max].
  D[md] = static_cast<uint8_t>(std::nearbyint((n - S[mn]) * (static_cast<double>(S[mx]) - S[md]) /
                                              (static_cast<double>(S[mx]) - S[mn]) + S[md]));
  D[mn] = static_cast<uint8_t>(std::nearbyint(n));
}

// Records how often the meter was reset, the last maximum it was given, and how many steps it
// took.
struct CountingProgress : ILxProgress
{
  int Steps = 0, Resets = 0, Max = -1;
  void Reset(int M) override { ++Resets, Max = M; }
  void Step() override { ++Steps; }
};

TEST(LxAdjustmentComputeTest, LineThroughTwoPointsIsNormalised)
{
  // On the line y = x / 2, Value returns y for a given x: 4 gives 2.
  const TLine l(0.0, 0.0, 2.0, 1.0);  // x - 2y = 0, largest coefficient 2
  EXPECT_EQ(l.A, 0.5);
  EXPECT_EQ(l.B, -1.0);
  EXPECT_EQ(l.C, 0.0);
  EXPECT_EQ(l.Value(4.0), 2.0);
  const TLine m(10.0, 20.0, 30.0, 60.0);  // 2x - y = 0 scaled by 40 then by 1/40
  EXPECT_DOUBLE_EQ(m.Value(15.0), 30.0);
}

TEST(LxAdjustmentComputeTest, TablesOfEachType)
{
  struct Entry { int Index, Value; };
  struct Case { const char* What; TLxAdjustmentType Type; int Strength; double Mean; std::vector<Entry> Entries; };
  // Brightness moves every level by strength * 255 / 50 (10 gives 51) and clips at 0 and 255, so
  // ±50 sends every level to one end.
  const Case cases[] = {
    {"brightness +10 adds 51", TLxAdjustmentType::Brightness, 10, 0, {{0, 51}, {100, 151}, {204, 255}, {255, 255}}},
    {"brightness -10", TLxAdjustmentType::Brightness, -10, 0, {{0, 0}, {51, 0}, {52, 1}, {255, 204}}},
    {"brightness +50", TLxAdjustmentType::Brightness, 50, 0, {{0, 255}, {128, 255}}},
    {"brightness -50", TLxAdjustmentType::Brightness, -50, 0, {{128, 0}, {255, 0}}},
    {"gamma +50", TLxAdjustmentType::Gamma, 50, 0, {{0, 0}, {128, 207}, {255, 255}}},
    {"gamma -50", TLxAdjustmentType::Gamma, -50, 0, {{0, 0}, {128, 26}, {255, 255}}},
    {"gamma +25", TLxAdjustmentType::Gamma, 25, 0, {{64, 104}, {128, 163}}},
    // Slope 2 through (128, 128): from (64, 0) to (191.5, 255).
    {"contrast +25", TLxAdjustmentType::Contrast, 25, 128.0, {{64, 0}, {100, 72}, {128, 128}, {150, 172}, {200, 255}}},
    // Slope 1/2 through (128, 128): from (0, 64) to (255, 191.5).
    {"contrast -25", TLxAdjustmentType::Contrast, -25, 128.0, {{0, 64}, {10, 69}, {100, 114}, {128, 128}}},
    {"contrast +50 is a step at the mean", TLxAdjustmentType::Contrast, 50, 100.0, {{0, 0}, {99, 0}, {100, 0}, {101, 255}}},
    {"contrast -50 is flat at the mean", TLxAdjustmentType::Contrast, -50, 100.6, {{0, 101}, {200, 101}, {255, 101}}},
  };
  for (const Case& c : cases) {
    uint8_t t[256];
    if (c.Type == TLxAdjustmentType::Brightness)
      TLxAdjustmentCompute::BrightnessTable(c.Strength, t);
    else if (c.Type == TLxAdjustmentType::Gamma)
      TLxAdjustmentCompute::GammaTable(c.Strength, t);
    else
      TLxAdjustmentCompute::ContrastTable(c.Strength, c.Mean, t);
    for (const Entry& e : c.Entries)
      EXPECT_EQ(t[e.Index], e.Value) << c.What << " at " << e.Index;
  }
  // Strength 0 is the identity for the table types, whatever the mean.
  for (double mean : {0.0, 37.25, 255.0}) {
    uint8_t b[256], g[256], k[256];
    TLxAdjustmentCompute::BrightnessTable(0, b);
    TLxAdjustmentCompute::GammaTable(0, g);
    TLxAdjustmentCompute::ContrastTable(0, mean, k);
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(b[i], i);
      EXPECT_EQ(g[i], i);
      EXPECT_EQ(k[i], i) << "mean " << mean;
    }
  }
}

TEST(LxAdjustmentComputeTest, SaturationOfSinglePixels)
{
  struct Case { uint8_t In[3]; int Red, Green, Blue; uint8_t Out[3]; };  // bytes blue, green, red
  // Last case: green beats red on the tie, green's 30 gives f = 230 / 240, f2 = 0.9833, n = 4; red
  // equals max, so (max - md) is 0 and it stays 240.
  const Case cases[] = {
    {{100, 100, 100}, 50, 50, 50, {100, 100, 100}},  // grey stays
    {{50, 100, 200}, -50, 0, 0, {200, 200, 200}},    // grey at the brightest level
    {{50, 100, 200}, 50, 0, 0, {0, 67, 200}},        // darkest to 0, the middle along
    {{50, 100, 200}, 25, 0, 0, {25, 83, 200}},       // f 0.75 -> 0.875, n 25
    {{50, 100, 200}, 0, -50, -50, {50, 100, 200}},   // only the brightest channel's strength counts
    {{200, 50, 200}, 50, 0, 0, {200, 50, 200}},      // blue wins the tie with red
    {{200, 50, 200}, 0, 0, -50, {200, 200, 200}},
    {{10, 240, 240}, 0, 30, 0, {4, 240, 240}},       // green wins the tie; red, level with it, stays
  };
  for (const Case& c : cases) {
    uint8_t out[3];
    TLxAdjustmentCompute::SaturatePixel(c.In, out, c.Red, c.Green, c.Blue);
    EXPECT_EQ(out[0], c.Out[0]) << int(c.In[0]) << "," << int(c.In[1]) << "," << int(c.In[2]) << " r" << c.Red;
    EXPECT_EQ(out[1], c.Out[1]) << int(c.In[0]) << "," << int(c.In[1]) << "," << int(c.In[2]) << " r" << c.Red;
    EXPECT_EQ(out[2], c.Out[2]) << int(c.In[0]) << "," << int(c.In[1]) << "," << int(c.In[2]) << " r" << c.Red;
    uint8_t ref[3];
    ReferenceSaturate(c.In, ref, c.Red, c.Green, c.Blue);
    // Also checks that the test's own rule agrees with the library on every case.
    EXPECT_EQ(std::vector<uint8_t>(ref, ref + 3), std::vector<uint8_t>(out, out + 3));
  }
}

// Every colour once, through the parallel pass, against the rule pixel by pixel.
TEST(LxAdjustmentComputeTest, SaturationOfEveryColourMatchesTheRule)
{
  Image in(4096, 4096);
  for (int y = 0; y < 4096; ++y)
    for (int x = 0; x < 4096; ++x) {
      // The 2^24 indices split into three bytes give every 24-bit colour exactly once.
      const uint32_t c = static_cast<uint32_t>(y) * 4096 + x;
      in.Px(x, y)[0] = static_cast<uint8_t>(c);
      in.Px(x, y)[1] = static_cast<uint8_t>(c >> 8);
      in.Px(x, y)[2] = static_cast<uint8_t>(c >> 16);
    }
  struct S { int R, G, B; TLxKernelPath Path; };
  for (const S s : {S{37, -23, 50, TLxKernelPath::Auto}, S{-50, 11, -7, TLxKernelPath::Auto},
                    S{37, -23, 50, TLxKernelPath::Avx2}, S{-50, 11, -7, TLxKernelPath::Avx2},
                    S{37, -23, 50, TLxKernelPath::Portable}}) {
    LxSetKernelPath(s.Path);
    Image out(4096, 4096);
    TLxPixels src = in.Wrap(), dst = out.Wrap();
    TLxAdjustmentCompute c;
    c.FRed = s.R, c.FGreen = s.G, c.FBlue = s.B;
    c.FAdjustmentType = static_cast<int32_t>(TLxAdjustmentType::Saturation);
    c.SetPixels(&src, &dst);
    ASSERT_TRUE(c.Compute());
    int bad = 0;
    // Reporting stops at five mismatches, checked once per row.
    for (int y = 0; y < 4096 && bad < 5; ++y)
      for (int x = 0; x < 4096; ++x) {
        uint8_t want[3];
        ReferenceSaturate(in.Px(x, y), want, s.R, s.G, s.B);
        if (std::memcmp(want, out.Px(x, y), 3) != 0 && ++bad <= 5)
          ADD_FAILURE() << "colour " << x + 4096 * y << " strengths " << s.R << "," << s.G << "," << s.B
                        << " path " << static_cast<int>(s.Path);
      }
  }
  LxSetKernelPath(TLxKernelPath::Auto);
}

// The AVX-512 saturation rows divide the middle byte's product by max - min with reciprocal
// and remainder correction. That division, and the formula's other two ((max - min) / max and
// the strength term / 50), must equal the plain quotient for every strength and every input.
TEST(LxAdjustmentComputeTest, SaturationQuotientsWithoutDivisionAreExact)
{
  if (!LxAdjustmentAvx512::Usable())
    GTEST_SKIP() << "no AVX-512";
  std::vector<double> a, b, q;
  int64_t checked = 0, bad = 0;
  // Runs the gathered numerators and denominators through Quotients, demands bit-equal results
  // with plain double division, then clears the batch; checked keeps the running total.
  const auto check = [&](const char* What) {
    q.assign(a.size(), 0.0);
    LxAdjustmentAvx512::Quotients(a.data(), b.data(), q.data(), static_cast<int32_t>(a.size()));
    for (size_t i = 0; i < a.size(); ++i)
      if (q[i] != a[i] / b[i] && ++bad <= 5)
        ADD_FAILURE() << What << ": " << a[i] << " / " << b[i] << " gave " << q[i];
    checked += static_cast<int64_t>(a.size());
    a.clear(), b.clear();
  };
  // Every max 1..255 with a smaller min: 32640 pairs.
  for (int mx = 1; mx < 256; ++mx)
    for (int mn = 0; mn < mx; ++mn)
      a.push_back(mx - mn), b.push_back(mx);
  check("saturation");
  for (int e = -50; e <= 50; ++e) {
    if (e == 0)
      continue;
    for (int mx = 1; mx < 256; ++mx)
      for (int mn = 0; mn < mx; ++mn) {
        const double f = (static_cast<double>(mx) - mn) / mx;
        // The numerator is the strength term before its division by 50, as in the rule's f2.
        a.push_back((e < 0 ? f : 1.0 - f) * e), b.push_back(50.0);
      }
    check("strength term");
    for (int mx = 1; mx < 256; ++mx) {
      for (int mn = 0; mn < mx; ++mn) {
        const double f = (static_cast<double>(mx) - mn) / mx;
        const double fp = e < 0 ? f + f * e / 50.0 : f + (1.0 - f) * e / 50.0;
        const double n = (1.0 - fp) * mx;
        // Every middle level from min to max; batches are flushed once per max to keep the vectors
        // bounded.
        for (int md = mn; md <= mx; ++md)
          a.push_back((n - mn) * (static_cast<double>(mx) - md)), b.push_back(mx - mn);
      }
      check("middle byte");
    }
  }
  // The middle-byte batches give about 2.8 million quotients per strength over 100 strengths, so
  // this floor fails if loops are skipped.
  EXPECT_GT(checked, 250000000);
}

// The vector saturation rows look the darkest channel's new level up in a table per strength
// instead of dividing per pixel: every entry, for every strength, must be the rule's value.
TEST(LxAdjustmentComputeTest, SaturationLevelTablesMatchTheRule)
{
  const struct
  {
    const char* Path;
    bool Usable;
    void (*Levels)(int32_t, double*);
  } paths[] = {{"AVX-512", LxAdjustmentAvx512::Usable(), LxAdjustmentAvx512::Levels},
               {"AVX2", LxAdjustmentAvx2::Usable(), LxAdjustmentAvx2::Levels}};
  for (const auto& p : paths) {
    if (!p.Usable)
      continue;
    // Entries are indexed max * 256 + min; only entries with min < max are checked.
    std::vector<double> level(65536);
    int bad = 0;
    for (int e = -50; e <= 50 && bad < 5; ++e) {
      if (e == 0)
        continue;
      p.Levels(e, level.data());
      for (int mx = 1; mx < 256; ++mx)
        for (int mn = 0; mn < mx; ++mn) {
          const double f = (static_cast<double>(mx) - mn) / mx;
          const double fp = e < 0 ? f + f * e / 50.0 : f + (1.0 - f) * e / 50.0;
          const double n = (1.0 - fp) * mx;
          if (level[mx * 256 + mn] != n && ++bad <= 5)
            ADD_FAILURE() << p.Path << " strength " << e << " max " << mx << " min " << mn << ": "
                          << level[mx * 256 + mn] << " instead of " << n;
        }
    }
  }
}

// Saturation rows of an odd width (the vector rows' remainder), in place too, on every path.
TEST(LxAdjustmentComputeTest, SaturationOfOddRowsOnEveryPath)
{
  // A width of 167 leaves a remainder after whole vector rows.
  Image in = RandomImage(167, 41, 9);
  for (TLxKernelPath path : {TLxKernelPath::Portable, TLxKernelPath::Avx2, TLxKernelPath::Auto})
    for (bool inPlace : {false, true}) {
      LxSetKernelPath(path);
      // The source wraps the copy, not in, so the in-place run reads and writes one buffer while
      // in stays untouched for the reference.
      Image out = in;
      Image other(in.W, in.H);
      TLxPixels src = out.Wrap(), dst = inPlace ? out.Wrap() : other.Wrap();
      TLxAdjustmentCompute c;
      c.FRed = -31, c.FGreen = 44, c.FBlue = 17;
      c.FAdjustmentType = static_cast<int32_t>(TLxAdjustmentType::Saturation);
      c.SetPixels(&src, &dst);
      ASSERT_TRUE(c.Compute());
      Image& result = inPlace ? out : other;
      for (int y = 0; y < in.H; ++y)
        for (int x = 0; x < in.W; ++x) {
          uint8_t want[3];
          ReferenceSaturate(in.Px(x, y), want, c.FRed, c.FGreen, c.FBlue);
          ASSERT_EQ(std::vector<uint8_t>(want, want + 3), std::vector<uint8_t>(result.Px(x, y), result.Px(x, y) + 3))
              << "path " << static_cast<int>(path) << (inPlace ? " in place" : "") << " at " << x << "," << y;
        }
    }
  LxSetKernelPath(TLxKernelPath::Auto);
}

TEST(LxAdjustmentComputeTest, ComputeAppliesTablesToEveryPixel)
{
  Image in = RandomImage(167, 41, 5);
  // Each of the first three type values must map every byte through its channel's table, for one
  // thread and three, on each path.
  for (int type = 0; type < 3; ++type)
    for (int threads : {1, 3})
    for (TLxKernelPath path : {TLxKernelPath::Portable, TLxKernelPath::Avx2, TLxKernelPath::Auto}) {
      LxSetKernelPath(path);
#ifdef _OPENMP
      omp_set_num_threads(threads);
#endif
      Image out(in.W, in.H);
      TLxPixels src = in.Wrap(), dst = out.Wrap();
      TLxAdjustmentCompute c;
      c.FRed = 20, c.FGreen = -35, c.FBlue = 7;
      c.FAdjustmentType = type;
      c.SetPixels(&src, &dst);
      ASSERT_TRUE(c.Compute());
      for (int y = 0; y < in.H; ++y)
        for (int x = 0; x < in.W; ++x) {
          const uint8_t* s = in.Px(x, y);
          const uint8_t* d = out.Px(x, y);
          ASSERT_EQ(d[0], c.FBlueTable[s[0]]) << type;
          ASSERT_EQ(d[1], c.FGreenTable[s[1]]) << type;
          ASSERT_EQ(d[2], c.FRedTable[s[2]]) << type;
        }
    }
  LxSetKernelPath(TLxKernelPath::Auto);
#ifdef _OPENMP
  omp_set_num_threads(omp_get_num_procs());
#endif
}

TEST(LxAdjustmentComputeTest, ContrastMeansAreComputedOnlyWhenStale)
{
  Image in(2, 2);
  // Channel means: blue (10 + 20 + 30 + 41) / 4 = 25.25, green 3 / 4 = 0.75, red 510 / 4 = 127.5;
  // at -50 every level goes to these rounded, giving 25, 1 and 128.
  const uint8_t px[4][3] = {{10, 0, 255}, {20, 0, 255}, {30, 1, 0}, {41, 2, 0}};
  for (int i = 0; i < 4; ++i)
    std::memcpy(in.Px(i % 2, i / 2), px[i], 3);
  Image out(2, 2);
  TLxPixels src = in.Wrap(), dst = out.Wrap();
  TLxAdjustmentCompute c;
  c.FAdjustmentType = static_cast<int32_t>(TLxAdjustmentType::Contrast);
  c.FRed = c.FGreen = c.FBlue = -50;  // every value to the rounded mean
  c.SetPixels(&src, &dst);
  ASSERT_TRUE(c.Compute());
  EXPECT_EQ(c.FMeanB, 25.25f);
  EXPECT_EQ(c.FMeanG, 0.75f);
  EXPECT_EQ(c.FMeanR, 127.5f);
  EXPECT_FALSE(c.FMeansStale);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out.Px(i % 2, i / 2)[0], 25);
    EXPECT_EQ(out.Px(i % 2, i / 2)[1], 1);
    EXPECT_EQ(out.Px(i % 2, i / 2)[2], 128);
  }
  // A changed image keeps the old means until they are marked stale.
  in.Px(0, 0)[0] = 210;
  // The changed blue byte is ignored here because the means are not stale yet.
  ASSERT_TRUE(c.Compute());
  EXPECT_EQ(c.FMeanB, 25.25f);
  c.FMeansStale = true;
  ASSERT_TRUE(c.Compute());
  // Once marked stale, the means are computed again: 210 replaces 10, so blue is 301 / 4 = 75.25.
  EXPECT_EQ(c.FMeanB, 75.25f);
}

TEST(LxAdjustmentComputeTest, SaturationStepsTheMeterAndUnusableInputsAreRefused)
{
  Image in = RandomImage(9, 13, 2);
  Image out(9, 13);
  TLxPixels src = in.Wrap(), dst = out.Wrap();
  CountingProgress meter;
  TLxAdjustmentCompute c;
  c.SetProgress(&meter);
  c.FAdjustmentType = static_cast<int32_t>(TLxAdjustmentType::Saturation);
  // Compute refuses when SetPixels has not been called.
  EXPECT_FALSE(c.Compute());  // no buffers
  c.SetPixels(&src, &dst);
  c.FShowProgress = true;
  ASSERT_TRUE(c.Compute());
  EXPECT_EQ(meter.Resets, 1);
  // One reset to the image height, then one step per row: 13 each.
  EXPECT_EQ(meter.Max, 13);
  EXPECT_EQ(meter.Steps, 13);
  // A type value outside the handled ones makes Compute return false and leave the destination
  // untouched.
  c.FAdjustmentType = 4;
  const std::vector<uint8_t> before = out.Bytes;
  EXPECT_FALSE(c.Compute());
  EXPECT_EQ(out.Bytes, before);
}

}  // namespace
