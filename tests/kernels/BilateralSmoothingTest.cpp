#include "kernels/BilateralSmoothing.h"

#include "kernels/LxBitmap.h"
#include "kernels/LxProgress.h"
#include "kernels/LxRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// A 24-bit image with rows padded to 4 bytes.
struct Image
{
  int W = 0, H = 0, Stride = 0;
  std::vector<uint8_t> Bytes;
  Image(int AW, int AH) : W(AW), H(AH), Stride((3 * AW + 3) & ~3), Bytes(static_cast<size_t>(Stride) * AH + 1, 0) {}
  uint8_t* Px(int X, int Y) { return &Bytes[static_cast<size_t>(Y) * Stride + 3 * X]; }
  TLxPixels Wrap()
  {
    TLxPixels p;
    InitPixels(p, TRect(0, 0, W, H), Bytes.data(), LxPixelFormat24, Stride);
    return p;
  }
};

Image RandomImage(int W, int H, unsigned Seed, int Lo = 0, int Hi = 255)
{
  Image img(W, H);
  std::mt19937 rng(Seed);
  std::uniform_int_distribution<int> dist(Lo, Hi);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < 3 * W; ++x)
      img.Px(0, y)[x] = static_cast<uint8_t>(dist(rng));
  return img;
}

// Patches of a few flat colours with some random speckle, so that both near and far colour
// distances (and so both heavy and vanishing weights) occur.
Image PatchImage(int W, int H, unsigned Seed)
{
  Image img(W, H);
  std::mt19937 rng(Seed);
  std::uniform_int_distribution<int> speck(-6, 6);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int base = ((x / 5 + y / 4) % 3) * 90 + 20;
      for (int c = 0; c < 3; ++c)
        img.Px(x, y)[c] = static_cast<uint8_t>(std::clamp(base + 10 * c + speck(rng), 0, 255));
    }
  return img;
}

// The filter straight from its rules: taps in window order, clipped at the borders, float
// channel sums of double products rounded to float, a double weight sum.
std::vector<float> ReferenceSmooth(Image& In, double Sigma, int R)
{
  double range[256];
  for (int i = 0; i < 256; ++i)
    range[i] = std::exp(-((i / Sigma) * (i / Sigma)) / 2.0);
  std::vector<float> out(static_cast<size_t>(In.W) * In.H * 3);
  for (int y = 0; y < In.H; ++y)
    for (int x = 0; x < In.W; ++x) {
      float* o = &out[(static_cast<size_t>(y) * In.W + x) * 3];
      const uint8_t* c = In.Px(x, y);
      if (Sigma < 0.5) {
        for (int k = 0; k < 3; ++k)
          o[k] = c[k];
        continue;
      }
      float a[3] = {0.0f, 0.0f, 0.0f};
      double s = 0.0;
      for (int yy = std::max(0, y - R); yy <= std::min(In.H - 1, y + R); ++yy)
        for (int xx = std::max(0, x - R); xx <= std::min(In.W - 1, x + R); ++xx) {
          const uint8_t* n = In.Px(xx, yy);
          float m = 0.0f;
          for (int k = 0; k < 3; ++k)
            m = std::max(m, std::fabs(static_cast<float>(c[k]) - static_cast<float>(n[k])));
          const int d = static_cast<int>(std::nearbyint(m));
          const double w = range[d] * (yy == y && xx == x ? 0.1 : 1.0);
          s += w;
          for (int k = 0; k < 3; ++k)
            a[k] = a[k] + static_cast<float>(static_cast<float>(n[k]) * w);
        }
      for (int k = 0; k < 3; ++k)
        o[k] = static_cast<float>(a[k] * (1.0 / s));
    }
  return out;
}

std::vector<float> EngineResult(const TBilateralSmoothing& E)
{
  std::vector<float> out;
  for (int y = 0; y < E.Height(); ++y) {
    const float* r = &E.ResultRow(y)->B;
    out.insert(out.end(), r, r + 3 * E.Width());
  }
  return out;
}

bool SameBits(const std::vector<float>& A, const std::vector<float>& B)
{
  return A.size() == B.size() && std::memcmp(A.data(), B.data(), A.size() * sizeof(float)) == 0;
}

// Loads In through the bulk helper, filters, and returns the rounded result.
Image Filter(TBilateralSmoothing& E, Image& In, double Sigma)
{
  EXPECT_TRUE(E.SetSize(In.W, In.H));
  E.FillSource(In.Wrap());
  E.Smooth(Sigma);
  Image out(In.W, In.H);
  TLxPixels p = out.Wrap();
  E.StoreResult(p);
  return out;
}

// The reference's floats rounded into bytes as GetPixel rounds them.
Image Rounded(const std::vector<float>& Floats, int W, int H)
{
  Image out(W, H);
  for (int y = 0; y < H; ++y)
    for (int i = 0; i < 3 * W; ++i)
      out.Px(0, y)[i] = static_cast<uint8_t>(std::nearbyint(Floats[static_cast<size_t>(y) * W * 3 + i]));
  return out;
}

// Filters In straight from its pixels into a fresh image.
Image FilterPixels(TBilateralSmoothing& E, Image& In, double Sigma)
{
  Image out(In.W, In.H);
  TLxPixels p = out.Wrap();
  EXPECT_TRUE(E.SmoothPixels(In.Wrap(), p, Sigma));
  return out;
}

struct CountingProgress : ILxProgress
{
  int Steps = 0, Resets = 0, Max = -1;
  void Reset(int M) override { ++Resets, Max = M; }
  void Step() override { ++Steps; }
};

// Forces each instruction set the processor has, and puts Auto back afterwards.
struct PathScope
{
  explicit PathScope(TLxKernelPath P) { LxSetKernelPath(P); }
  ~PathScope() { LxSetKernelPath(TLxKernelPath::Auto); }
};

std::vector<TLxKernelPath> AvailablePaths()
{
  std::vector<TLxKernelPath> paths;
  for (TLxKernelPath p : {TLxKernelPath::Portable, TLxKernelPath::Avx2, TLxKernelPath::Avx512}) {
    PathScope scope(p);
    if (LxKernelPath() == p)
      paths.push_back(p);
  }
  return paths;
}

int Threads()
{
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

void SetThreads(int N)
{
#ifdef _OPENMP
  omp_set_num_threads(N);
#else
  (void)N;
#endif
}

TEST(BilateralSmoothingTest, EveryPathAndThreadCountMatchesTheReference)
{
  struct Case { int W, H; double Sigma; int Radius; bool Patches; int Top = 255; };
  const Case cases[] = {
    {37, 23, 10.0, 3, false}, {37, 23, 3.0, 3, true},   {64, 17, 40.0, 3, true},
    {1, 1, 10.0, 3, false},   {3, 200, 6.0, 3, true},   {200, 3, 6.0, 3, true},
    {16, 16, 1e6, 3, false},  {53, 9, 10.0, 1, true},   {53, 19, 10.0, 5, true},
    {29, 31, 8.0, 0, true},   {40, 12, 0.3, 3, true},   {17, 33, 0.5, 3, true},
    // Wide enough for whole vectors away from the borders, at sigmas whose small weights
    // do and do not all split exactly.
    {100, 14, 10.0, 3, true}, {100, 14, 1.0, 3, false, 24}, {100, 14, 2.0, 3, false, 40},
    // Whole groups of 64 pixels whose distances all stay below 32, and some that do not.
    {200, 12, 10.0, 3, false, 31}, {200, 12, 10.0, 3, false, 34}, {200, 12, 6.0, 3, false, 20},
    // The other radii of the same form, with rows that end inside a vector.
    {131, 9, 10.0, 2, false, 36}, {131, 9, 10.0, 4, true}, {75, 14, 10.0, 5, false, 30},
  };
  const int saved = Threads();
  for (const Case& c : cases) {
    Image in = c.Patches ? PatchImage(c.W, c.H, c.W * 7 + c.H) : RandomImage(c.W, c.H, c.W * 13 + c.H, 0, c.Top);
    const std::vector<float> want = ReferenceSmooth(in, c.Sigma, c.Radius);
    for (TLxKernelPath path : AvailablePaths())
      for (int threads : {1, 2, 3}) {
        PathScope scope(path);
        SetThreads(threads);
        TBilateralSmoothing e;
        e.SetRadius(c.Radius);
        Filter(e, in, c.Sigma);
        EXPECT_TRUE(SameBits(EngineResult(e), want))
          << c.W << "x" << c.H << " sigma " << c.Sigma << " radius " << c.Radius << " path "
          << static_cast<int>(path) << " threads " << threads;
        // Straight from the pixels: the same values, rounded.
        TBilateralSmoothing f;
        f.SetRadius(c.Radius);
        EXPECT_EQ(FilterPixels(f, in, c.Sigma).Bytes, Rounded(want, c.W, c.H).Bytes)
          << c.W << "x" << c.H << " sigma " << c.Sigma << " radius " << c.Radius << " path "
          << static_cast<int>(path) << " threads " << threads;
      }
  }
  SetThreads(saved);
}

// The filter straight from pixels at random sizes (many below the window, many rows so that
// the threads' runs of rows meet in various places), radii and sigmas, between buffers whose
// rows are padded differently and whose corners are not at the origin.
TEST(BilateralSmoothingTest, FilterFromPixelsMatchesTheReferenceAtRandomSizes)
{
  std::mt19937 rng(2024);
  const int saved = Threads();
  for (int i = 0; i < 14; ++i) {
    const int w = i < 4 ? 1 + static_cast<int>(rng() % 7) : 1 + static_cast<int>(rng() % 150);
    const int h = i < 4 ? 1 + static_cast<int>(rng() % 7) : 1 + static_cast<int>(rng() % 330);
    const int radius = i % 3 == 0 ? static_cast<int>(rng() % 6) : 3;
    const double sigma = std::array{0.2, 1.5, 4.0, 10.0, 10.0, 25.0}[rng() % 6];
    Image in = i % 2 ? PatchImage(w, h, rng()) : RandomImage(w, h, rng(), 0, i % 4 == 0 ? 40 : 255);
    const Image want = Rounded(ReferenceSmooth(in, sigma, radius), w, h);
    // The target's rows 7 bytes wider than they need be.
    const int stride = 3 * w + 7;
    for (TLxKernelPath path : AvailablePaths())
      for (int threads : {1, 2, 3}) {
        PathScope scope(path);
        SetThreads(threads);
        std::vector<uint8_t> bytes(static_cast<size_t>(stride) * h, 0xcd);
        TLxPixels source, target;
        InitPixels(source, TRect(4, -2, 4 + w, h - 2), in.Bytes.data(), LxPixelFormat24, in.Stride);
        InitPixels(target, TRect(-1, 3, w - 1, h + 3), bytes.data(), LxPixelFormat24, stride);
        TBilateralSmoothing e;
        e.SetRadius(radius);
        ASSERT_TRUE(e.SmoothPixels(source, target, sigma));
        bool same = true;
        for (int y = 0; y < h; ++y) {
          same = same && std::memcmp(&bytes[static_cast<size_t>(y) * stride], want.Bytes.data() + static_cast<size_t>(y) * want.Stride,
                                     3 * static_cast<size_t>(w)) == 0;
          // The padding stays as it was.
          same = same && std::all_of(&bytes[static_cast<size_t>(y) * stride + 3 * w], &bytes[static_cast<size_t>(y + 1) * stride],
                                     [](uint8_t b) { return b == 0xcd; });
        }
        EXPECT_TRUE(same) << w << "x" << h << " sigma " << sigma << " radius " << radius << " path "
                          << static_cast<int>(path) << " threads " << threads;
      }
  }
  SetThreads(saved);
}

TEST(BilateralSmoothingTest, FilterFromPixelsRefusesWhatItCannotDo)
{
  Image in = PatchImage(20, 10, 5);
  const Image before = in;
  TBilateralSmoothing e;
  Image out(20, 10);
  std::fill(out.Bytes.begin(), out.Bytes.end(), 0x5a);
  const std::vector<uint8_t> untouched = out.Bytes;
  const TLxPixels source = in.Wrap();
  struct Case
  {
    const char* What;
    TLxPixels Target;
  };
  std::vector<Case> cases;
  TLxPixels p;
  InitPixels(p, TRect(0, 0, 19, 10), out.Bytes.data(), LxPixelFormat24, out.Stride);
  cases.push_back({"narrower", p});
  InitPixels(p, TRect(0, 0, 20, 11), out.Bytes.data(), LxPixelFormat24, out.Stride);
  cases.push_back({"taller", p});
  InitPixels(p, TRect(0, 0, 15, 10), out.Bytes.data(), LxPixelFormat32, 4 * 15);
  cases.push_back({"32-bit", p});
  InitPixels(p, TRect(0, 0, 20, 10), nullptr, LxPixelFormat24, out.Stride);
  cases.push_back({"no memory", p});
  // The source itself, and a buffer sharing its last row: rows written would be read again.
  InitPixels(p, TRect(0, 0, 20, 10), in.Bytes.data(), LxPixelFormat24, in.Stride);
  cases.push_back({"the source", p});
  InitPixels(p, TRect(0, 0, 20, 10), in.Px(0, 9), LxPixelFormat24, in.Stride);
  cases.push_back({"overlapping", p});
  for (Case& c : cases) {
    EXPECT_FALSE(e.SmoothPixels(source, c.Target, 10.0)) << c.What;
    EXPECT_EQ(out.Bytes, untouched) << c.What;
    EXPECT_EQ(in.Bytes, before.Bytes) << c.What;
  }
  // Nothing to filter is done at once.
  TLxPixels none, none2;
  InitPixels(none, TRect(0, 0, 0, 0), nullptr, LxPixelFormat24, 0);
  InitPixels(none2, TRect(0, 0, 0, 0), nullptr, LxPixelFormat24, 0);
  EXPECT_TRUE(e.SmoothPixels(none, none2, 10.0));
}

TEST(BilateralSmoothingTest, HandWorkedCases)
{
  TBilateralSmoothing e;
  // A uniform image stays as it is for any sigma.
  for (double sigma : {0.7, 6.0, 30.0, 1e9}) {
    Image flat(23, 11);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 23; ++x) {
        flat.Px(x, y)[0] = 17, flat.Px(x, y)[1] = 130, flat.Px(x, y)[2] = 250;
      }
    EXPECT_EQ(Filter(e, flat, sigma).Bytes, flat.Bytes) << sigma;
  }
  // A lone 255 on black keeps its value at sigma 6: its neighbours' weights vanish against
  // its own 0.1; the neighbours stay black.
  Image dot(9, 9);
  dot.Px(4, 4)[0] = dot.Px(4, 4)[1] = dot.Px(4, 4)[2] = 255;
  EXPECT_EQ(Filter(e, dot, 6.0).Bytes, dot.Bytes);
  // Clipped windows: with every colour weight 1 a border pixel of a 2 x 1 image averages only
  // the two pixels there are, its own counting 0.1: (0.1 * 0 + 100) / 1.1 and
  // (0 + 0.1 * 100) / 1.1.
  Image pair(2, 1);
  pair.Px(1, 0)[0] = 100;
  Image got = Filter(e, pair, INFINITY);
  EXPECT_EQ(int(got.Px(0, 0)[0]), 91);
  EXPECT_EQ(int(got.Px(1, 0)[0]), 9);
  EXPECT_FLOAT_EQ(e.ResultRow(0)[0].B, 100.0f / 1.1f);
  // A single pixel is its own mean.
  Image one(1, 1);
  one.Px(0, 0)[0] = 7, one.Px(0, 0)[1] = 8, one.Px(0, 0)[2] = 9;
  EXPECT_EQ(Filter(e, one, 10.0).Bytes, one.Bytes);
}

TEST(BilateralSmoothingTest, PixelAccessAndBulkHelpersAgree)
{
  Image in = RandomImage(13, 7, 3);
  TBilateralSmoothing e;
  ASSERT_TRUE(e.SetSize(13, 7));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x)
      e.SetPixel(x, y, in.Px(x, y));
  e.Smooth(12.0);
  Image one(13, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x)
      e.GetPixel(x, y, one.Px(x, y));
  // The bulk helpers on a buffer whose corner is not at the origin.
  TBilateralSmoothing f;
  ASSERT_TRUE(f.SetSize(13, 7));
  TLxPixels src;
  InitPixels(src, TRect(5, 9, 18, 16), in.Bytes.data(), LxPixelFormat24, in.Stride);
  f.FillSource(src);
  f.Smooth(12.0);
  Image bulk(13, 7);
  TLxPixels dst;
  InitPixels(dst, TRect(-3, 2, 10, 9), bulk.Bytes.data(), LxPixelFormat24, bulk.Stride);
  f.StoreResult(dst);
  EXPECT_EQ(one.Bytes, bulk.Bytes);
  // Positions outside the grids are ignored.
  uint8_t px[3] = {1, 2, 3};
  f.SetPixel(13, 0, px);
  f.GetPixel(-1, 0, px);
  EXPECT_EQ(px[0], 1);
}

// Rounding of result values into bytes: whole, half and quarter steps from below 0 to beyond
// 255 (and a value that is not a number), in the vector rows and in their tails alike.
TEST(BilateralSmoothingTest, StoredResultRoundsAsGetPixel)
{
  struct Grid : TDenoising
  {
    using TDenoising::WritableResultRow;
  };
  Grid g;
  ASSERT_TRUE(g.SetSize(411, 3));
  for (int y = 0; y < 3; ++y) {
    float* r = &g.WritableResultRow(y)->B;
    for (int i = 0; i < 3 * 411; ++i)
      r[i] = -3.0f + 0.25f * static_cast<float>(i + 7 * y);
  }
  g.WritableResultRow(1)[5].G = std::numeric_limits<float>::quiet_NaN();
  g.WritableResultRow(2)[400].R = 1e9f;
  Image one(411, 3), bulk(411, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 411; ++x)
      g.GetPixel(x, y, one.Px(x, y));
  TLxPixels p = bulk.Wrap();
  g.StoreResult(p);
  EXPECT_EQ(one.Bytes, bulk.Bytes);
  EXPECT_EQ(one.Px(0, 0)[2], 0);      // -2.5
  EXPECT_EQ(one.Px(7, 0)[1], 2);      // 2.5, halves to even
  EXPECT_EQ(one.Px(8, 0)[2], 4);      // 3.5
  EXPECT_EQ(one.Px(5, 1)[1], 0);      // not a number
  EXPECT_EQ(one.Px(400, 2)[2], 255);  // 1e9
}

TEST(BilateralSmoothingTest, RefusedSizeLeavesTheEngineAsItWas)
{
  Image in = PatchImage(12, 10, 4);
  TBilateralSmoothing e;
  ASSERT_TRUE(e.SetSize(12, 10));
  e.FillSource(in.Wrap());
  EXPECT_FALSE(e.SetSize(1 << 20, 1 << 20));  // 24 TiB
  EXPECT_FALSE(e.SetSize(INT32_MAX, INT32_MAX));
  EXPECT_FALSE(e.SetSize(-1, 5));
  EXPECT_EQ(e.Width(), 12);
  EXPECT_EQ(e.Height(), 10);
  e.Smooth(8.0);
  EXPECT_TRUE(SameBits(EngineResult(e), ReferenceSmooth(in, 8.0, 3)));
  EXPECT_TRUE(e.SetSize(0, 0));
  e.Smooth(8.0);
}

TEST(BilateralSmoothingTest, MeterStepsOncePerRow)
{
  Image in = RandomImage(30, 21, 9);
  for (double sigma : {0.0, 9.0})
    for (TLxKernelPath path : AvailablePaths()) {
      PathScope scope(path);
      TBilateralSmoothing e;
      CountingProgress meter;
      e.SetProgress(&meter);
      Filter(e, in, sigma);
      EXPECT_EQ(meter.Resets, 1);
      EXPECT_EQ(meter.Max, 21);
      EXPECT_EQ(meter.Steps, 21) << sigma;
      CountingProgress pixelsMeter;
      e.SetProgress(&pixelsMeter);
      FilterPixels(e, in, sigma);
      EXPECT_EQ(pixelsMeter.Resets, 1);
      EXPECT_EQ(pixelsMeter.Max, 21);
      EXPECT_EQ(pixelsMeter.Steps, 21) << sigma;
    }
}

TEST(BilateralSmoothingTest, GeneratorSequence)
{
  LxSetRandomSeed(0);
  uint64_t seed = 0;
  for (uint32_t range : {100u, 7u, 0u, 0xffffffffu, 1u, 640u}) {
    seed = (seed * 134775813u + 1u) & 0xffffffffu;
    EXPECT_EQ(LxRandom(range), static_cast<uint32_t>((seed * range) >> 32)) << range;
    EXPECT_EQ(LxRandomSeed(), seed);
  }
  LxSetRandomSeed(0);
  EXPECT_EQ(LxRandom(100), 0u);   // seed 1
  EXPECT_EQ(LxRandom(100), 3u);   // seed 134775814: 13477581400 >> 32
}

// The estimate straight from its rules, with its own copy of the generator.
double ReferenceEstimate(Image& In, uint32_t& Seed, int R = 3)
{
  auto random = [&](uint32_t n) {
    Seed = Seed * 134775813u + 1u;
    return static_cast<int>((static_cast<uint64_t>(Seed) * n) >> 32);
  };
  const int side = 2 * R + 1;
  std::vector<double> best(501, 255.0);
  int accepted = 0;
  for (int i = 0; i < 100000; ++i) {
    const int left = random(In.W - 2 * R);
    const int top = random(In.H - 2 * R);
    bool rejected = false;
    float sum[3] = {0, 0, 0};
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        for (int c = 0; c < 3; ++c) {
          const float v = In.Px(left + x, top + y)[c];
          rejected = rejected || v < 0.5f || v > 254.5f;
          sum[c] += v;
        }
    if (rejected)
      continue;
    float m[3];
    for (int c = 0; c < 3; ++c)
      m[c] = sum[c] / static_cast<float>(side * side);
    double total = 0.0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        float d = 0.0f;
        for (int c = 0; c < 3; ++c)
          d = std::max(d, std::fabs(m[c] - static_cast<float>(In.Px(left + x, top + y)[c])));
        total += std::nearbyint(d);
      }
    const double v = total / (side * side);
    ++accepted;
    auto at = std::upper_bound(best.begin(), best.end(), v);
    if (at != best.end()) {
      best.insert(at, v);
      best.pop_back();
    }
  }
  const int k = static_cast<int>(std::nearbyint(accepted * 0.005));
  return k > 0 ? best[k] : 0.0;
}

TEST(BilateralSmoothingTest, EstimateOfSyntheticNoise)
{
  // Grey 128 with Gaussian noise of known sigma in every channel. A window's value is the
  // mean rounded Chebyshev distance from its mean, about 1.3 sigma for three channels; the
  // smoothest 0.5 % lie below that.
  struct Case { double Sigma; double Lo, Hi; };
  for (const Case c : {Case{2.0, 1.2, 2.8}, Case{5.0, 3.5, 6.5}, Case{10.0, 7.0, 13.0}}) {
    Image in(320, 240);
    std::mt19937 rng(static_cast<unsigned>(c.Sigma * 10));
    std::normal_distribution<double> noise(128.0, c.Sigma);
    for (int y = 0; y < in.H; ++y)
      for (int x = 0; x < 3 * in.W; ++x)
        in.Px(0, y)[x] = static_cast<uint8_t>(std::clamp(std::lround(noise(rng)), 1L, 254L));
    TBilateralSmoothing e;
    ASSERT_TRUE(e.SetSize(in.W, in.H));
    e.FillSource(in.Wrap());
    LxSetRandomSeed(12345);
    uint32_t seed = 12345;
    const double want = ReferenceEstimate(in, seed);
    EXPECT_EQ(e.GetNoiseSigma(), want) << c.Sigma;
    EXPECT_EQ(LxRandomSeed(), seed);
    EXPECT_GT(want, c.Lo) << c.Sigma;
    EXPECT_LT(want, c.Hi) << c.Sigma;
    // Every request runs the estimate again, on the next numbers of the generator.
    EXPECT_EQ(e.GetNoiseSigma(), ReferenceEstimate(in, seed));
    // Straight from the pixels, the grids left aside: the same windows, the same value.
    LxSetRandomSeed(12345);
    e.SetSize(0, 0);
    ASSERT_TRUE(e.SetSize(in.W, in.H));
    EXPECT_EQ(e.GetNoiseSigma(in.Wrap()), want) << c.Sigma;
  }
}

TEST(BilateralSmoothingTest, EstimateIsZeroWithoutUsableWindows)
{
  struct Case { int W, H; uint8_t Value; };
  for (const Case c : {Case{50, 40, 0}, Case{50, 40, 255}, Case{1, 1, 100}, Case{3, 200, 100}, Case{200, 6, 100}}) {
    Image in(c.W, c.H);
    std::fill(in.Bytes.begin(), in.Bytes.end(), c.Value);
    TBilateralSmoothing e;
    EXPECT_EQ(e.GetNoiseSigma(), 0.0);  // no size yet: the stored value, no estimate
    ASSERT_TRUE(e.SetSize(c.W, c.H));
    e.FillSource(in.Wrap());
    LxSetRandomSeed(0);
    EXPECT_EQ(e.GetNoiseSigma(), 0.0) << c.W << "x" << c.H;
    // Windows that do not fit draw nothing.
    const bool fits = c.W >= 7 && c.H >= 7;
    EXPECT_EQ(LxRandomSeed() != 0, fits) << c.W << "x" << c.H;
    LxSetRandomSeed(0);
    EXPECT_EQ(e.GetNoiseSigma(in.Wrap()), 0.0) << c.W << "x" << c.H;
    EXPECT_EQ(LxRandomSeed() != 0, fits) << c.W << "x" << c.H;
  }
}

}  // namespace
