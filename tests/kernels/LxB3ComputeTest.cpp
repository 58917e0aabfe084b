#include "kernels/LxB3Compute.h"

#include "kernels/LxCpuFeatures.h"
#include "kernels/LxProgress.h"
#include "tests/kernels/EngineReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using EngineReference::Image;

TLxPixels Wrap(Image& I)
{
  TLxPixels p;
  InitPixels(p, TRect(0, 0, I.W, I.H), I.Bytes.data(), LxPixelFormat24, I.Stride);
  return p;
}

Image RandomImage(int W, int H, unsigned Seed, int Max = 255)
{
  Image img(W, H);
  std::mt19937 rng(Seed);
  std::uniform_int_distribution<int> dist(0, Max);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < 3 * W; ++x)
      img.Bytes[static_cast<size_t>(y) * img.Stride + x] = static_cast<uint8_t>(dist(rng));
  return img;
}

Image Uniform(int W, int H, uint8_t B, uint8_t G, uint8_t R)
{
  Image img(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      img.Px(x, y)[0] = B;
      img.Px(x, y)[1] = G;
      img.Px(x, y)[2] = R;
    }
  return img;
}

struct CountingProgress : ILxProgress
{
  int Steps = 0;
  int Resets = 0;
  void Reset(int) override { ++Resets; }
  void Step() override { ++Steps; }
};

// Runs a compute over In into a fresh work buffer and returns it.
Image Compute(TLxB3Compute& C, Image& In)
{
  Image out(In.W, In.H);
  TLxPixels src = Wrap(In);
  TLxPixels dst = Wrap(out);
  C.SetPixels(&src, &dst);
  EXPECT_TRUE(C.Prepare());
  EXPECT_TRUE(C.Apply());
  C.SetPixels(nullptr, nullptr);
  return out;
}

TEST(LxB3ComputeTest, LevelRadii)
{
  struct Case { int64_t Pixels; TLxDiapason D; std::vector<int32_t> Radii; };
  const Case cases[] = {
    {100 * 100, {7, 7}, {50}},
    {64 * 64, {1, 7}, {32, 16, 8, 4, 2, 1}},   // level 2 gives 1: level 1 never runs
    {6000 * 4000, {2, 6}, {1225, 612, 306, 153, 77}},
    {64 * 64, {6, 2}, {16, 8, 4, 2, 1}},          // an inverted range counts as meant
    {1, {1, 7}, {0}},                          // one pixel: radius 0 at once ends it
  };
  for (const Case& c : cases) {
    int32_t r[16];
    const int n = TLxBrightness3Compute::LevelRadii(c.Pixels, c.D, r, 16);
    EXPECT_EQ(std::vector<int32_t>(r, r + n), c.Radii) << c.Pixels << " (" << c.D.Min << "," << c.D.Max << ")";
  }
}

TEST(LxB3ComputeTest, VolumeRadius)
{
  EXPECT_EQ(TLxLocalContrastCompute::VolumeRadius(6000 * 4000, 4), 38);  // 4898.98 / 128
  EXPECT_EQ(TLxLocalContrastCompute::VolumeRadius(6000 * 4000, 7), 306); // / 16
  EXPECT_EQ(TLxLocalContrastCompute::VolumeRadius(100 * 100, 1), 1);     // 0.098 -> at least 1
  EXPECT_EQ(TLxLocalContrastCompute::VolumeRadius(100 * 100, 0), 1);
}

TEST(LxB3ComputeTest, LightingHandWorked)
{
  // Target 0: gain 0, nothing changes.
  {
    Image in = RandomImage(13, 9, 1);
    TLxBrightness3Compute c;
    c.FLightenTo = 0;
    EXPECT_EQ(Compute(c, in).Bytes, in.Bytes);
  }
  // Local brightness equal to the target: gain 1 is not applied.
  {
    Image in = Uniform(20, 10, 30, 127, 5);
    TLxBrightness3Compute c;
    c.FLightenTo = 127;
    EXPECT_EQ(Compute(c, in).Bytes, in.Bytes);
  }
  // Uniform brightness 100, target 127: gain 1.27 on all channels (20 -> 25.4 -> 25,
  // 50 -> 63.5 -> 64, 100 -> 127).
  {
    Image in = Uniform(20, 10, 20, 50, 100);
    TLxBrightness3Compute c;
    c.FLightenTo = 127;
    const Image out = Compute(c, in);
    EXPECT_EQ(out.Bytes, Uniform(20, 10, 25, 64, 127).Bytes);
  }
  // One green pixel of 1 in black: its mean (1/4096 at the single radius 32) is below 0.1,
  // so the gain is target / 0.1: 10 with target 1, 1270 (clipped to 255) with target 127.
  // Black pixels stay black.
  for (const auto& [target, green] : std::vector<std::pair<int, int>>{{1, 10}, {127, 255}}) {
    Image in(64, 64);
    in.Px(32, 32)[1] = 1;
    TLxBrightness3Compute c;
    c.FLightenTo = target;
    c.FDiapason = {7, 7};
    Image expected(64, 64);
    expected.Px(32, 32)[1] = static_cast<uint8_t>(green);
    EXPECT_EQ(Compute(c, in).Bytes, expected.Bytes) << target;
  }
}

TEST(LxB3ComputeTest, LocalContrastToneCurve)
{
  struct Case { double V, M, K; int Expected; };
  const Case cases[] = {
    {0, 60.5, 0, 0}, {17, 60.5, 0, 17}, {128, 0, 0, 128}, {255, 255, 0, 255},  // k = 0: identity
    {50, 100, 0.3, 27},    // first segment (0,0)-(65,35): 35 - 35*15/65 = 26.92
    {150, 100, 0.3, 193},  // middle (65,35)-(154.25,200.75): 192.86
    {200, 100, 0.3, 225},  // last (154.25,200.75)-(255,255): 225.38
    {99, 100, 1, 0}, {100, 100, 1, 255}, {0, 0, 1, 255},                       // k = 1: a step at m
    {37, 100, -1, 100}, {254, 101.4, -1, 101},                                  // k = -1: Round(m)
    {255, 100, -1, 178}, {255, 102, -1, 178}, {255, 101, -1, 178},             // x1 = x2: Round((m+255)/2), halves to even
  };
  for (const Case& c : cases)
    EXPECT_EQ(TLxLocalContrastCompute::ToneCurve(c.V, c.M, c.K), c.Expected) << c.V << " " << c.M << " " << c.K;
}

TEST(LxB3ComputeTest, LocalContrastExtremes)
{
  Image in = RandomImage(31, 17, 5);
  const int r = TLxLocalContrastCompute::VolumeRadius(31 * 17, 7);
  {
    TLxLocalContrastCompute c;
    c.FLightenTo = 0;
    c.FVolume = 7;
    EXPECT_EQ(Compute(c, in).Bytes, in.Bytes);
  }
  for (int amount : {50, -50}) {
    TLxLocalContrastCompute c;
    c.FLightenTo = amount;
    c.FVolume = 7;
    const Image out = Compute(c, in);
    for (int ch = 0; ch < 3; ++ch) {
      const EngineReference::Grid m = EngineReference::ChannelMeans(in, ch, r);
      for (int y = 0; y < in.H; ++y)
        for (int x = 0; x < in.W; ++x) {
          const int v = in.Px(x, y)[ch];
          const double mean = m.At(x, y);
          int want;
          if (amount > 0)
            want = v < mean ? 0 : 255;
          else
            want = v == 255 ? static_cast<int>(std::nearbyint((mean + 255) / 2)) : static_cast<int>(std::nearbyint(mean));
          ASSERT_EQ(out.Px(x, y)[ch], want) << amount << " at " << x << "," << y << " channel " << ch;
        }
    }
  }
}

// Whole computations against the straightforward forms, byte for byte, on every engine
// and per-pixel path with one thread and with all threads; odd sizes, default and unusual settings.
TEST(LxB3ComputeTest, MatchesTheReferenceOnEveryPath)
{
  std::vector<TQuickAverageKernel> kernels{TQuickAverageKernel::Portable, TQuickAverageKernel::Avx2,
                                           TQuickAverageKernel::Avx512};
#ifdef _OPENMP
  const int all = omp_get_max_threads();
#else
  const int all = 1;
#endif
  Image dark = RandomImage(97, 61, 3, 140);
  Image full = RandomImage(45, 83, 4);
  const Image light = EngineReference::Lighting(dark, 127, 127, 2, 6);
  const Image lightWide = EngineReference::Lighting(full, 200, 200, 1, 7);
  const Image contrast = EngineReference::LocalContrast(full, 15, TLxLocalContrastCompute::VolumeRadius(45 * 83, 6));
  const Image flatten = EngineReference::LocalContrast(dark, -33, TLxLocalContrastCompute::VolumeRadius(97 * 61, 4));
  for (TQuickAverageKernel k : kernels) {
    for (int threads : {1, all}) {
      TQuickAverage::SetKernel(k);
      TLxB3Compute::SetKernel(k);
#ifdef _OPENMP
      omp_set_num_threads(threads);
#endif
      const std::string where = "kernel " + std::to_string(static_cast<int>(k)) + " threads " + std::to_string(threads);
      TLxBrightness3Compute b;
      b.FLightenTo = 127;
      EXPECT_EQ(Compute(b, dark).Bytes, light.Bytes) << where;
      TLxBrightness3Compute w;
      w.FLightenTo = 200;
      w.FDiapason = {1, 7};
      EXPECT_EQ(Compute(w, full).Bytes, lightWide.Bytes) << where;
      TLxLocalContrastCompute c;
      c.FLightenTo = 15;
      c.FVolume = 6;
      EXPECT_EQ(Compute(c, full).Bytes, contrast.Bytes) << where;
      TLxLocalContrastCompute f;
      f.FLightenTo = -33;
      f.FVolume = 4;
      EXPECT_EQ(Compute(f, dark).Bytes, flatten.Bytes) << where;
    }
  }
  TQuickAverage::SetKernel(TQuickAverageKernel::Auto);
  TLxB3Compute::SetKernel(TQuickAverageKernel::Auto);
#ifdef _OPENMP
  omp_set_num_threads(all);
#endif
}

// A path asked for runs wherever the processor has every instruction it was built with (so
// the tests below compare every path this processor can run), else the next narrower one.
TEST(LxB3ComputeTest, ForcedPathsFollowTheProcessor)
{
  const TLxCpuFeatures& cpu = LxCpuFeatures();
  const TQuickAverageKernel avx2 = cpu.HasAvx2Fma() ? TQuickAverageKernel::Avx2 : TQuickAverageKernel::Portable;
  const struct
  {
    TQuickAverageKernel Asked, Runs;
  } cases[] = {{TQuickAverageKernel::Portable, TQuickAverageKernel::Portable},
               {TQuickAverageKernel::Avx2, avx2},
               {TQuickAverageKernel::Avx512, cpu.HasAvx512VbmiFma() ? TQuickAverageKernel::Avx512 : avx2},
               {TQuickAverageKernel::Auto, cpu.HasAvx512VbmiFma() ? TQuickAverageKernel::Avx512 : avx2}};
  for (const auto& c : cases) {
    TLxB3Compute::SetKernel(c.Asked);
    EXPECT_EQ(TLxB3Compute::ActiveKernel(), c.Runs) << static_cast<int>(c.Asked);
  }
  TLxB3Compute::SetKernel(TQuickAverageKernel::Auto);
}

// The per-pixel steps run in blocks of many columns and rows, in tiles of fewer: images
// wider or taller than a block, with ragged last tiles, give the same bytes through Prepare
// and Apply as through the one-column slots the tools call (whole columns at once), and as
// the straightforward forms.
TEST(LxB3ComputeTest, BlockAndTileEdges)
{
  struct Case { int W, H; unsigned Seed; };
  for (const Case& size : {Case{2053, 83, 5}, Case{37, 1100, 6}}) {
    Image dark = RandomImage(size.W, size.H, size.Seed, 150);
    const int64_t pixels = static_cast<int64_t>(size.W) * size.H;
    const Image light = EngineReference::Lighting(dark, 127, 127, 3, 6);
    const int32_t r = TLxLocalContrastCompute::VolumeRadius(pixels, 5);
    const Image contrast = EngineReference::LocalContrast(dark, 21, r);

    TLxBrightness3Compute b;
    b.FLightenTo = 127;
    b.FDiapason = {3, 6};
    CountingProgress progress;
    b.SetProgress(&progress);
    b.FShowProgress = true;
    EXPECT_EQ(Compute(b, dark).Bytes, light.Bytes) << size.W;
    int32_t radii[8];
    const int levels = TLxBrightness3Compute::LevelRadii(pixels, {3, 6}, radii, 8);
    EXPECT_EQ(progress.Steps, (size.W + size.H) * levels + 2 * size.W);

    TLxLocalContrastCompute c;
    c.FLightenTo = 21;
    c.FVolume = 5;
    EXPECT_EQ(Compute(c, dark).Bytes, contrast.Bytes) << size.W;

    // Column by column through the slots, as the tool classes drive them.
    for (TLxB3Compute* compute : {static_cast<TLxB3Compute*>(&b), static_cast<TLxB3Compute*>(&c)}) {
      Image out(dark.W, dark.H);
      TLxPixels src = Wrap(dark);
      TLxPixels dst = Wrap(out);
      compute->FShowProgress = false;
      compute->SetPixels(&src, &dst);
      compute->FreeAverages();
      ASSERT_TRUE(compute->CreateAverages());
      for (int32_t x = 0; x < dark.W; ++x)
        compute->FillColumn(x);
      compute->ComputeAverages();
      dst.CopyFrom(src);
      for (int32_t x = 0; x < dark.W; ++x)
        compute->ApplyColumn(x);
      EXPECT_EQ(out.Bytes, compute == &b ? light.Bytes : contrast.Bytes) << size.W;
      compute->SetPixels(nullptr, nullptr);
    }
  }
}

// The per-pixel steps reached directly, with means chosen by the test written into the
// engines' result grids.
struct CurveProbe : TLxLocalContrastCompute
{
  using TLxLocalContrastCompute::ApplyBlock;
  using TLxLocalContrastCompute::ApplyChannelBlock;
};
struct LightingProbe : TLxBrightness3Compute
{
  using TLxBrightness3Compute::ApplyBlock;
};

float* ResultLine(const TQuickAverage& E, int x)
{
  return const_cast<float*>(E.AverageLine(x));
}

// Float steps away from M (towards +inf for positive Steps).
float Ulps(float M, int Steps)
{
  for (; Steps > 0; --Steps)
    M = std::nextafter(M, std::numeric_limits<float>::infinity());
  for (; Steps < 0; ++Steps)
    M = std::nextafter(M, -std::numeric_limits<float>::infinity());
  return M;
}

// Means where rounding is easy to get wrong: zero and tiny ones, the neighbours of 0.1, of
// integers, of half-integers and of 255, a spread of others, and one that is not a number.
std::vector<float> CommonMeans()
{
  std::vector<float> m{0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), 1e-30f, 1e-7f, 0.0005f, 0.001f,
                       0.002f, 0.05f, 0.1f, Ulps(0.1f, -1), Ulps(0.1f, 1), 0.5f, 1.0f, 1.5f, 2.0f, 127.5f,
                       254.5f, 254.9f, 254.999f, Ulps(255.0f, -1), 255.0f, Ulps(255.0f, 1), 255.2f, -0.1f, -0.2f,
                       std::nanf("")};
  for (int i = 0; i <= 255; i += 15)
    for (int d : {-1, 0, 1}) {
      m.push_back(Ulps(static_cast<float>(i), d));
      if (i > 0)
        m.push_back(Ulps(i - 0.5f, d));
    }
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> spread(0.0f, 255.0f);
  for (int i = 0; i < 40; ++i)
    m.push_back(spread(rng));
  return m;
}

// Means no sample of 0..255 gives, kept apart from the others: a fast path may hand a whole
// tile with one of them to another form.
std::vector<float> StrayMeans()
{
  const float inf = std::numeric_limits<float>::infinity();
  return {255.3f, 255.5f, 256.0f, -0.3f, -0.5f, -5.0f, 1000.0f, -1000.0f, inf, -inf};
}

// Values of channels and means laid out over an image of Width pixels, three channels each.
struct Cases
{
  std::vector<uint8_t> V;
  std::vector<float> M;
  void Add(int v, float m)
  {
    V.push_back(static_cast<uint8_t>(v));
    M.push_back(m);
  }
};

// Runs ApplyBlock of a probe over the cases (channel value per byte, mean per byte in its
// channel's engine, or per pixel for Lighting) on the given path; returns the bytes.
template <class Probe, class SetMeans>
std::vector<uint8_t> RunCases(Probe& P, const Cases& C, int Width, TQuickAverageKernel Path, SetMeans Set)
{
  const int perRow = 3 * Width;
  const int height = static_cast<int>((C.V.size() + perRow - 1) / perRow);
  Image in(Width, height), out(Width, height);
  for (size_t i = 0; i < C.V.size(); ++i)
    in.Px(static_cast<int>(i % perRow) / 3, static_cast<int>(i / perRow))[i % 3] = C.V[i];
  out.Bytes = in.Bytes;
  TLxPixels src = Wrap(in), dst = Wrap(out);
  P.SetPixels(&src, &dst);
  P.FreeAverages();
  EXPECT_TRUE(P.CreateAverages());
  for (size_t i = 0; i < C.V.size(); ++i)
    Set(static_cast<int>(i % perRow), static_cast<int>(i / perRow), C.M[i]);
  TLxB3Compute::SetKernel(Path);
  P.ApplyBlock(0, Width, 0, height);
  TLxB3Compute::SetKernel(TQuickAverageKernel::Auto);
  P.SetPixels(nullptr, nullptr);
  std::vector<uint8_t> bytes(C.V.size());
  for (size_t i = 0; i < C.V.size(); ++i)
    bytes[i] = out.Px(static_cast<int>(i % perRow) / 3, static_cast<int>(i / perRow))[i % 3];
  return bytes;
}

// Every channel value against a dense set of means, including those that put the value on a
// breakpoint or the result on a half-integer (and their float neighbours), for every amount,
// on every code path: the same bytes as the straightforward double form. Means that are not
// numbers or infinite have no straightforward result; there the paths agree with each other.
TEST(LxB3ComputeTest, ToneCurveStepIsExactEverywhere)
{
  const std::vector<float> common = CommonMeans();
  const int width = 300;  // more than one tile across, ragged on the right
  for (int amount = -50; amount <= 50; ++amount) {
    const double k = amount / 50.0;
    Cases cases, stray;
    for (int v = 0; v <= 255; ++v) {
      for (float m : common)
        cases.Add(v, m);
      for (float m : StrayMeans())
        stray.Add(v, m);
      std::vector<double> near{2.0 * v / (1 + k), (v - 127.5 * (1 - k)) * 2 / (1 + k)};
      if (amount != 50 && amount != -50 && amount != 0) {
        const double s2 = (1 + k) / (1 - k);
        for (int n = v - 4; n <= v + 4; ++n)
          near.push_back((n + 0.5 - s2 * v) / (1 - s2));
        near.push_back((std::nearbyint(s2 * v + (1 - s2) * 100.3) + 0.5 - s2 * v) / (1 - s2));
      }
      for (double m : near)
        if (std::isfinite(m) && m > -1 && m < 256)
          for (int d = -3; d <= 3; ++d)
            (m > -0.2 && m < 255.2 ? cases : stray).Add(v, Ulps(static_cast<float>(m), d));
    }
    CurveProbe probe;
    probe.FLightenTo = amount;
    auto set = [&](int b, int y, float m) {
      const TQuickAverage* e[3] = {probe.FAverageB.get(), probe.FAverageG.get(), probe.FAverageR.get()};
      ResultLine(*e[b % 3], b / 3)[y] = m;
    };
    int failures = 0;
    for (const Cases* c : {&cases, &stray}) {
    const std::vector<uint8_t> portable = RunCases(probe, *c, width, TQuickAverageKernel::Portable, set);
    const std::vector<uint8_t> avx2 = RunCases(probe, *c, width, TQuickAverageKernel::Avx2, set);
    const std::vector<uint8_t> fast = RunCases(probe, *c, width, TQuickAverageKernel::Avx512, set);
    for (size_t i = 0; i < c->V.size() && failures < 10; ++i) {
      const float m = c->M[i];
      const int v = c->V[i];
      // Not a number or infinite: no straightforward result, the paths agree.
      const int want = !std::isfinite(m) ? portable[i]
                       : amount == 0     ? v
                                         : std::clamp(EngineReference::Curve(v, m, k), 0, 255);
      if (portable[i] != want || avx2[i] != want || fast[i] != want) {
        ++failures;
        ADD_FAILURE() << "amount " << amount << " v " << v << " mean " << m << " (bits "
                      << std::bit_cast<uint32_t>(m) << "): portable " << int(portable[i]) << " AVX2 "
                      << int(avx2[i]) << " AVX-512 " << int(fast[i]) << " expected " << want;
      }
    }
    }
    ASSERT_EQ(failures, 0) << "amount " << amount;
  }
}

// Apply takes one channel at a time, the first from the source and the others in place in
// the work buffer: with means chosen by the test (stray ones too, which send whole tiles to
// the double form, where a tile worked in place must still find its values), every path
// gives the bytes of all three channels applied at once.
TEST(LxB3ComputeTest, ChannelByChannelMatchesAllChannelsAtOnce)
{
  std::vector<float> means = CommonMeans();
  for (float m : StrayMeans())
    means.push_back(m);
  Cases cases;
  for (int v = 0; v <= 255; v += 3)
    for (float m : means)
      cases.Add(v, m);
  const int width = 300;
  const int perRow = 3 * width;
  const int height = static_cast<int>((cases.V.size() + perRow - 1) / perRow);
  Image in(width, height);
  for (size_t i = 0; i < cases.V.size(); ++i)
    in.Px(static_cast<int>(i % perRow) / 3, static_cast<int>(i / perRow))[i % 3] = cases.V[i];
  for (int amount : {-50, -33, 7, 21, 49, 50}) {
    CurveProbe probe;
    probe.FLightenTo = amount;
    for (TQuickAverageKernel path : {TQuickAverageKernel::Portable, TQuickAverageKernel::Avx2, TQuickAverageKernel::Avx512}) {
      Image once(width, height), split(width, height);
      TLxPixels src = Wrap(in), dstOnce = Wrap(once), dstSplit = Wrap(split);
      probe.SetPixels(&src, &dstOnce);
      probe.FreeAverages();
      ASSERT_TRUE(probe.CreateAverages());
      const TQuickAverage* e[3] = {probe.FAverageB.get(), probe.FAverageG.get(), probe.FAverageR.get()};
      for (size_t i = 0; i < cases.V.size(); ++i) {
        const int b = static_cast<int>(i % perRow), y = static_cast<int>(i / perRow);
        ResultLine(*e[b % 3], b / 3)[y] = cases.M[i];
      }
      TLxB3Compute::SetKernel(path);
      probe.ApplyBlock(0, width, 0, height);
      probe.SetPixels(&src, &dstSplit);
      for (int c = 0; c < 3; ++c)
        probe.ApplyChannelBlock(c == 0 ? &src : &dstSplit, c, 0, width, 0, height);
      TLxB3Compute::SetKernel(TQuickAverageKernel::Auto);
      probe.SetPixels(nullptr, nullptr);
      EXPECT_EQ(split.Bytes, once.Bytes) << "amount " << amount << " path " << static_cast<int>(path);
    }
  }
}

// Tiny images, radii beyond the image, odd widths and a tile and a pixel wide, and an image
// too tall for byte samples (its engines keep floats): every path and thread count gives
// the straightforward form's bytes.
TEST(LxB3ComputeTest, LocalContrastOddShapes)
{
#ifdef _OPENMP
  const int all = omp_get_max_threads();
#else
  const int all = 1;
#endif
  struct Case { int W, H, Amount, Volume; };
  const Case cases[] = {
    {1, 1, 21, 7}, {1, 9, -33, 7}, {9, 1, 50, 7}, {2, 3, -50, 1}, {3, 2, 40, 7},
    {13, 7, 15, 7},     // radius 1 ... and at volume 7 beyond no side
    {257, 5, -21, 7},   // a tile and a pixel wide
    {5, 300, 33, 7},    // radius 2 down a tall strip
    {2, 65800, 17, 7},  // too tall for byte samples
    {1500, 1401, -27, 1},  // grids of means large enough to be given back between channels
  };
  for (const Case& c : cases) {
    Image in = RandomImage(c.W, c.H, static_cast<unsigned>(c.W * 31 + c.H));
    const Image want =
      EngineReference::LocalContrast(in, c.Amount, TLxLocalContrastCompute::VolumeRadius(int64_t(c.W) * c.H, c.Volume));
    for (TQuickAverageKernel k : {TQuickAverageKernel::Portable, TQuickAverageKernel::Avx2, TQuickAverageKernel::Avx512})
      for (int threads : {1, all}) {
        TQuickAverage::SetKernel(k);
        TLxB3Compute::SetKernel(k);
#ifdef _OPENMP
        omp_set_num_threads(threads);
#endif
        TLxLocalContrastCompute compute;
        compute.FLightenTo = c.Amount;
        compute.FVolume = c.Volume;
        Image out(c.W, c.H);
        TLxPixels src = Wrap(in), dst = Wrap(out);
        compute.SetPixels(&src, &dst);
        ASSERT_TRUE(compute.Prepare());
        // Apply again after one Prepare, as a preview does, finds the samples as they were.
        for (int again = 0; again < 2; ++again) {
          for (int y = 0; y < c.H; ++y)
            std::fill_n(out.Bytes.begin() + static_cast<ptrdiff_t>(y) * out.Stride, 3 * c.W, uint8_t(7));
          ASSERT_TRUE(compute.Apply());
          EXPECT_EQ(out.Bytes, want.Bytes)
            << c.W << "x" << c.H << " kernel " << static_cast<int>(k) << " threads " << threads << " again " << again;
        }
      }
  }
  TQuickAverage::SetKernel(TQuickAverageKernel::Auto);
  TLxB3Compute::SetKernel(TQuickAverageKernel::Auto);
#ifdef _OPENMP
  omp_set_num_threads(all);
#endif
}

// Lighting likewise: every target, every channel value against the common means, and means
// that put a product on a half-integer, the gain on 1 or on its 256 limit.
TEST(LxB3ComputeTest, LightingStepIsExactEverywhere)
{
  const std::vector<float> common = CommonMeans();
  const int width = 300;
  for (int target = 0; target <= 255; ++target) {
    Cases cases;
    auto pixel = [&](int c0, int c1, int c2, float m) {
      cases.Add(c0, m);
      cases.Add(c1, m);
      cases.Add(c2, m);
    };
    for (const std::vector<float>& means : {common, StrayMeans()})
      for (float m : means)
        for (int v = 0; v < 258; v += 3)
          pixel(v, std::min(v + 1, 255), std::min(v + 2, 255), m);
    for (int d = -3; d <= 3; ++d) {
      pixel(1, 128, 255, Ulps(static_cast<float>(target), d));
      pixel(1, 128, 255, Ulps(target / 256.0f, d));
    }
    for (int c = 1; c <= 255; c += target % 5 + 1)
      for (double g : {1.07, 1.5, 2.9, 11.3}) {
        const double n = std::floor(c * g) + 0.5;
        if (n < 255)
          for (int d = -2; d <= 2; ++d)
            pixel(c, c, c, Ulps(static_cast<float>(c * static_cast<double>(target) / n), d));
      }
    LightingProbe probe;
    probe.FLightenTo = target;
    auto set = [&](int b, int y, float m) { ResultLine(*probe.FAverage, b / 3)[y] = m; };
    const std::vector<uint8_t> portable = RunCases(probe, cases, width, TQuickAverageKernel::Portable, set);
    const std::vector<uint8_t> avx2 = RunCases(probe, cases, width, TQuickAverageKernel::Avx2, set);
    const std::vector<uint8_t> fast = RunCases(probe, cases, width, TQuickAverageKernel::Avx512, set);
    int failures = 0;
    for (size_t i = 0; i < cases.V.size() && failures < 10; ++i) {
      const float m = cases.M[i];
      const double gain = target / (m >= 0.1 ? static_cast<double>(m) : 0.1);
      const int v = cases.V[i];
      const int want = gain <= 1 ? v : static_cast<int>(std::nearbyint(std::min(v * gain, 255.0)));
      if (portable[i] != want || avx2[i] != want || fast[i] != want) {
        ++failures;
        ADD_FAILURE() << "target " << target << " v " << v << " mean " << m << " (bits "
                      << std::bit_cast<uint32_t>(m) << "): portable " << int(portable[i]) << " AVX2 "
                      << int(avx2[i]) << " AVX-512 " << int(fast[i]) << " expected " << want;
      }
    }
    ASSERT_EQ(failures, 0) << "target " << target;
  }
}

// Apply again after one Prepare: the samples stay, the threshold stays the one the engine
// was created with, the new target changes the gain.
TEST(LxB3ComputeTest, ReapplyKeepsSamplesAndThreshold)
{
  Image in = RandomImage(40, 30, 9, 160);
  Image out(40, 30);
  TLxPixels src = Wrap(in);
  TLxPixels dst = Wrap(out);
  TLxBrightness3Compute c;
  c.FLightenTo = 127;
  c.SetPixels(&src, &dst);
  ASSERT_TRUE(c.Prepare());
  ASSERT_TRUE(c.Apply());
  EXPECT_EQ(out.Bytes, EngineReference::Lighting(in, 127, 127, 2, 6).Bytes);
  c.FLightenTo = 200;
  c.FDiapason = {3, 5};
  ASSERT_TRUE(c.Apply());
  EXPECT_EQ(out.Bytes, EngineReference::Lighting(in, 200, 127, 3, 5).Bytes);
  c.FreeAverages();
  EXPECT_FALSE(c.Apply());
}

// Samples taken band by band as an image decodes (uneven bands, bands out of order) give
// the result of one Prepare; so does a Prepare that recycles the grids of the last one.
TEST(LxB3ComputeTest, PreparedInBandsOrAgainMatchesOnePrepare)
{
  Image in = RandomImage(53, 47, 12, 180);
  TLxBrightness3Compute lighting;
  lighting.FLightenTo = 140;
  TLxLocalContrastCompute contrast;
  contrast.FLightenTo = 30;
  contrast.FVolume = 6;
  for (TLxB3Compute* c : {static_cast<TLxB3Compute*>(&lighting), static_cast<TLxB3Compute*>(&contrast)}) {
    const Image want = Compute(*c, in);
    Image out(in.W, in.H);
    TLxPixels src = Wrap(in);
    TLxPixels dst = Wrap(out);
    c->SetPixels(&src, &dst);
    ASSERT_TRUE(c->BeginPrepare());
    for (auto [y0, y1] : {std::pair{16, 47}, std::pair{0, 1}, std::pair{1, 16}})
      c->FillRows(y0, y1);
    ASSERT_TRUE(c->Apply());
    EXPECT_EQ(out.Bytes, want.Bytes);
    ASSERT_TRUE(c->Prepare());
    ASSERT_TRUE(c->Apply());
    EXPECT_EQ(out.Bytes, want.Bytes);
  }
}

TEST(LxB3ComputeTest, ProgressAndRefusals)
{
  Image in = RandomImage(50, 20, 2);
  Image out(50, 20);
  TLxPixels src = Wrap(in);
  TLxPixels dst = Wrap(out);
  CountingProgress progress;
  TLxBrightness3Compute c;
  c.SetPixels(&src, &dst);
  c.SetProgress(&progress);
  c.FShowProgress = true;
  c.FDiapason = {2, 6};
  ASSERT_TRUE(c.Prepare());
  ASSERT_TRUE(c.Apply());
  // The tool's meter maximum: (W + H) per level plus W for Prepare and W for Apply.
  // sqrt(1000) = 31.6: radii 8, 4, 2, 1 (levels 6..3); level 2 is never reached.
  EXPECT_EQ(progress.Steps, (50 + 20) * 4 + 2 * 50);
  EXPECT_EQ(progress.Resets, 1);

  // Without engines, or on buffers without memory or of another format, nothing happens.
  TLxBrightness3Compute none;
  none.SetPixels(&src, &dst);
  EXPECT_FALSE(none.Apply());
  TLxPixels noBits = src;
  noBits.FBits = nullptr;
  none.SetPixels(&noBits, &dst);
  EXPECT_FALSE(none.Prepare());
  TLxPixels wide = src;
  wide.FBytesPerPixel = 4;
  none.SetPixels(&wide, &dst);
  EXPECT_FALSE(none.Prepare());
}

}  // namespace
