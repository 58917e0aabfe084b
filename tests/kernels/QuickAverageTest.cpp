#include "kernels/QuickAverage.h"

#include "kernels/LxProgress.h"
#include "tests/kernels/EngineReference.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using EngineReference::Grid;

void Fill(TQuickAverage& E, const Grid& G)
{
  for (int i = 0; i < G.Rows; ++i)
    for (int j = 0; j < G.Cols; ++j)
      E.SetValue(i, j, G.At(i, j));
}

Grid Result(const TQuickAverage& E)
{
  Grid g(E.Rows(), E.Cols());
  for (int i = 0; i < g.Rows; ++i)
    for (int j = 0; j < g.Cols; ++j)
      g.At(i, j) = E.GetAverage(i, j);
  return g;
}

bool SameBits(const Grid& A, const Grid& B)
{
  return A.V.size() == B.V.size() && std::memcmp(A.V.data(), B.V.data(), A.V.size() * sizeof(float)) == 0;
}

struct CountingProgress : ILxProgress
{
  int Steps = 0;
  int Resets = 0;
  void Reset(int) override { ++Resets; }
  void Step() override { ++Steps; }
};

// Every path the processor has, so each one is held to the same bytes.
std::vector<TQuickAverageKernel> Kernels()
{
  std::vector<TQuickAverageKernel> k{TQuickAverageKernel::Portable};
  TQuickAverage::SetKernel(TQuickAverageKernel::Avx2);
  if (TQuickAverage::ActiveKernel() == TQuickAverageKernel::Avx2)
    k.push_back(TQuickAverageKernel::Avx2);
  TQuickAverage::SetKernel(TQuickAverageKernel::Avx512);
  if (TQuickAverage::ActiveKernel() == TQuickAverageKernel::Avx512)
    k.push_back(TQuickAverageKernel::Avx512);
  TQuickAverage::SetKernel(TQuickAverageKernel::Auto);
  return k;
}

int MaxThreads()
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

class QuickAverageTest : public ::testing::Test
{
protected:
  void TearDown() override
  {
    TQuickAverage::SetKernel(TQuickAverageKernel::Auto);
    SetThreads(FThreads);
  }
  int FThreads = MaxThreads();
};

// 4x4 grid v(i, j) = 4i + j; means worked out by hand (all exact in single precision).
TEST_F(QuickAverageTest, HandWorkedMeans)
{
  struct Case { int Radius, Row, Col; float Expected; };
  const Case cases[] = {
    {0, 2, 1, 9.0f},     // radius 0: the sample itself
    {1, 0, 0, 2.5f},     // corner: (0 + 1 + 4 + 5) / 4, the 2x2 samples inside the grid
    {1, 3, 3, 12.5f},    // corner: (10 + 11 + 14 + 15) / 4
    {1, 1, 1, 5.0f},     // interior: mean of the 3x3 square
    {1, 0, 2, 4.0f},     // edge: (1+2+3 + 5+6+7) / 6
    {2, 0, 0, 5.0f},     // corner with r = 2: the 3x3 samples (0..2, 0..2)
    {3, 2, 1, 7.5f},     // radius covering everything: the whole grid's mean
    {100, 0, 3, 7.5f},
  };
  Grid g(4, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      g.At(i, j) = static_cast<float>(4 * i + j);
  for (const Case& c : cases) {
    TQuickAverage e(4, 4, 127);
    Fill(e, g);
    e.Start(false);
    e.Average(c.Radius);
    EXPECT_EQ(e.GetAverage(c.Row, c.Col), c.Expected) << "radius " << c.Radius << " at " << c.Row << "," << c.Col;
  }
}

TEST_F(QuickAverageTest, RadiusZeroAndSingleSample)
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(0.0f, 255.0f);
  Grid g(5, 9);
  for (float& v : g.V)
    v = dist(rng);
  TQuickAverage e(5, 9, 127);
  Fill(e, g);
  e.Start(false);
  e.Average(0);
  EXPECT_TRUE(SameBits(Result(e), g));

  for (int r : {0, 1, 5, 1000}) {
    TQuickAverage one(1, 1, 127);
    one.SetValue(0, 0, 42.625f);
    one.Start(false);
    one.Average(r);
    EXPECT_EQ(one.GetAverage(0, 0), 42.625f) << r;
  }
}

TEST_F(QuickAverageTest, NothingBeforeTheFirstAverage)
{
  TQuickAverage e(3, 2, 127);
  e.SetValue(1, 1, 200.0f);
  e.Start(false);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      EXPECT_EQ(e.GetAverage(i, j), 0.0f);
  EXPECT_EQ(e.StorageBytes(), 3u * 6u * sizeof(float));
}

// An engine made again at the same size under a recycler gets the old grids back, and still
// reads as a new one: no result before its first Average, cleared samples unless its creator
// fills them, and the same means as a fresh engine.
TEST_F(QuickAverageTest, RecycledGridsReadAsNew)
{
  Grid g(9, 7);
  for (int i = 0; i < g.Rows; ++i)
    for (int j = 0; j < g.Cols; ++j)
      g.At(i, j) = static_cast<float>((i * 37 + j * 11) % 255);
  TQuickAverage fresh(9, 7, 127);
  Fill(fresh, g);
  fresh.Start(false);
  fresh.Average(2);
  const Grid want = Result(fresh);

  for (bool sourcesFilled : {false, true}) {
    SCOPED_TRACE(sourcesFilled);
    TQuickAverageRecycler recycler(sourcesFilled);
    auto first = std::make_unique<TQuickAverage>(9, 7, 127);
    Fill(*first, g);
    first->Start(false);
    first->Average(2);
    // Three grids of one size go back: the new source or result is one of the old two.
    const uintptr_t old[2] = {reinterpret_cast<uintptr_t>(first->SourceLine(0)),
                              reinterpret_cast<uintptr_t>(first->AverageLine(0))};
    first.reset();

    TQuickAverage again(9, 7, 127);
    EXPECT_EQ(again.GetAverage(4, 3), 0.0f);
    const uintptr_t source = reinterpret_cast<uintptr_t>(again.SourceLine(0));
    const uintptr_t result = reinterpret_cast<uintptr_t>(again.AverageLine(0));
    EXPECT_TRUE(source == old[0] || source == old[1] || result == old[0] || result == old[1])
      << "the grids were not reused";
    for (int j = 0; j < 7; ++j)
      EXPECT_EQ(again.AverageLine(8)[j], 0.0f);
    if (!sourcesFilled) {
      again.Start(false);
      again.Average(1);
      EXPECT_TRUE(SameBits(Result(again), Grid(9, 7)));
    }
    Fill(again, g);
    again.Start(false);
    again.Average(2);
    EXPECT_TRUE(SameBits(Result(again), want));
  }
}

// Mapping the pass memory ahead, in pieces or at once, changes no mean; once a pass has
// run there is nothing left to map and the results stay as they are.
TEST_F(QuickAverageTest, MappingAheadChangesNothing)
{
  Grid g(131, 67);
  for (int i = 0; i < g.Rows; ++i)
    for (int j = 0; j < g.Cols; ++j)
      g.At(i, j) = static_cast<float>((i * 29 + j * 7) % 251);
  TQuickAverage plain(131, 67, 127);
  Fill(plain, g);
  plain.Start(false);
  plain.Average(5);
  const Grid want = Result(plain);
  for (size_t piece : {size_t(1000), size_t(1) << 30}) {
    TQuickAverage e(131, 67, 127);
    Fill(e, g);
    int calls = 0;
    while (e.MapAhead(piece))
      ++calls;
    EXPECT_EQ(calls, piece == 1000 ? static_cast<int>((3 * 131 * 67 * sizeof(float) - 1) / 1000) : 0);
    e.Start(false);
    e.Average(5);
    EXPECT_TRUE(SameBits(Result(e), want));
    EXPECT_FALSE(e.MapAhead(piece));
    EXPECT_TRUE(SameBits(Result(e), want));
  }
}

// A result given back reads as zeros; the next Average brings the same means, also after
// a start that combines. Mapping ahead without the result leaves it to that Average.
TEST_F(QuickAverageTest, ReleasedResultReadsAsNewAndAveragesAgain)
{
  for (bool bytes : {false, true}) {
    Grid g(131, 67);
    for (int i = 0; i < g.Rows; ++i)
      for (int j = 0; j < g.Cols; ++j)
        g.At(i, j) = static_cast<float>((i * 29 + j * 7) % 251);
    TQuickAverage e(131, 67, 127, bytes);
    ASSERT_EQ(e.HasByteSamples(), bytes);
    Fill(e, g);
    int calls = 0;
    while (e.MapAhead(1000, false))
      ++calls;
    const size_t samples = bytes ? 131 * 67 : 2 * 131 * 67 * sizeof(float);
    EXPECT_EQ(calls, static_cast<int>((samples - 1) / 1000)) << bytes;
    e.Start(false);
    e.Average(5);
    e.Average(2);
    const Grid want = Result(e);
    e.ReleaseResult();
    EXPECT_TRUE(SameBits(Result(e), Grid(131, 67))) << bytes;
    e.Start(false);
    e.Average(5);
    e.Average(2);
    EXPECT_TRUE(SameBits(Result(e), want)) << bytes;
  }
}

// Average(0) with chosen samples sets A, then a second Average(0) brings v: the rule
// for one sample, worked out by hand.
TEST_F(QuickAverageTest, CombinationRule)
{
  struct Case { int T; float A, v, Expected; };
  const Case cases[] = {
    {100, 150.0f, 10.0f, 10.0f},    // above the threshold: the darker mean replaces it
    {100, 150.0f, 200.0f, 150.0f},  // a brighter mean never raises it
    {100, 50.0f, 10.0f, 30.0f},     // c = 0.5: halfway
    {128, 32.0f, 0.0f, 24.0f},      // c = 0.25: 0.75 * 32
    {100, 100.0f, 0.0f, 0.0f},      // A = T: c = 1, moves all the way
    {100, 40.0f, 60.0f, 40.0f},     // at or below the threshold and darker: unchanged
    {0, 5.0f, 3.0f, 3.0f},          // T = 0: plain minimum
    {0, 0.0f, 3.0f, 0.0f},
    // A = 1, T = 2: c = 0.5, result (1 + v) / 2 = 1 - 2^-25, a tie between two floats:
    // rounds to even (1.0).
    {2, 1.0f, 1.0f - 0x1p-24f, 1.0f},
  };
  for (const Case& c : cases) {
    TQuickAverage e(1, 1, c.T);
    e.SetValue(0, 0, c.A);
    e.Start(false);
    e.Average(0);
    e.SetValue(0, 0, c.v);
    e.Average(0);
    EXPECT_EQ(e.GetAverage(0, 0), c.Expected) << "T " << c.T << " A " << c.A << " v " << c.v;
  }
}

// The single-precision running sum is kept: a huge first sample swallows the ones after
// it, and subtracting it later leaves the sum short. A double sum would give 1 everywhere
// from position 2 on.
TEST_F(QuickAverageTest, SinglePrecisionDriftIsKept)
{
  const int n = 1000;
  std::vector<float> expected(n, 1.0f / 3.0f);
  expected[0] = 8388608.0f;              // (2^24 + 1 -> 2^24) / 2
  expected[1] = 16777216.0f / 3.0f;      // 2^24 / 3
  expected[n - 1] = 0.0f;                // 1 - 1 = 0 over the last two samples
  for (bool alongRows : {true, false}) {
    for (TQuickAverageKernel k : Kernels()) {
      TQuickAverage::SetKernel(k);
      TQuickAverage e(alongRows ? 1 : n, alongRows ? n : 1, 127);
      for (int p = 0; p < n; ++p) {
        const float v = p == 0 ? 16777216.0f : 1.0f;
        alongRows ? e.SetValue(0, p, v) : e.SetValue(p, 0, v);
      }
      e.Start(false);
      e.Average(1);
      for (int p = 0; p < n; ++p) {
        const float got = alongRows ? e.GetAverage(0, p) : e.GetAverage(p, 0);
        ASSERT_EQ(got, expected[p]) << "position " << p << (alongRows ? " along rows" : " along columns");
      }
    }
  }
}

TEST_F(QuickAverageTest, RepeatedPassesAndZeroThreshold)
{
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> dist(0, 255);
  Grid g(23, 31);
  for (float& v : g.V)
    v = static_cast<float>(dist(rng));

  // The same radius again changes nothing (min of equals, blend of equals).
  TQuickAverage e(23, 31, 127);
  Fill(e, g);
  e.Start(false);
  e.Average(4);
  const Grid once = Result(e);
  e.Average(4);
  EXPECT_TRUE(SameBits(Result(e), once));

  // T = 0: the second radius folds in as a plain per-sample minimum.
  TQuickAverage z(23, 31, 0);
  Fill(z, g);
  z.Start(false);
  z.Average(6);
  const Grid r6 = Result(z);
  z.Start(false);
  z.Average(2);
  const Grid r2 = Result(z);
  z.Start(false);
  z.Average(6);
  z.Average(2);
  const Grid both = Result(z);
  for (size_t i = 0; i < both.V.size(); ++i)
    ASSERT_EQ(both.V[i], std::min(r6.V[i], r2.V[i])) << i;
}

TEST_F(QuickAverageTest, ProgressStepsOncePerLineOfEachPass)
{
  CountingProgress progress;
  TQuickAverage e(37, 11, 127);
  e.SetProgress(&progress);
  e.Start(true);
  e.Average(3);
  e.Average(1);
  EXPECT_EQ(progress.Steps, 2 * (37 + 11));
  e.Start(false);
  e.Average(3);
  EXPECT_EQ(progress.Steps, 2 * (37 + 11));
}

// Every path, one thread and all threads, against the straightforward form, byte for
// byte, on odd sizes, several radii folded with thresholds that exercise every branch.
TEST_F(QuickAverageTest, EveryPathAndThreadCountMatchesTheReference)
{
  struct Case { int Rows, Cols, T; std::vector<int> Radii; bool Fractions; };
  const Case cases[] = {
    {97, 61, 127, {30, 15, 8, 4, 2}, false},
    {61, 97, 60, {97, 3, 0, 1}, true},
    {1, 203, 127, {5, 2}, true},
    {203, 1, 127, {5, 2}, true},
    {33, 65, 255, {1, 40, 7}, false},
    {130, 47, 1, {9, 3}, true},
  };
  std::mt19937 rng(2024);
  for (const Case& c : cases) {
    Grid g(c.Rows, c.Cols);
    std::uniform_int_distribution<int> bytes(0, 255);
    std::uniform_real_distribution<float> reals(0.0f, 255.0f);
    for (float& v : g.V)
      v = c.Fractions ? reals(rng) : static_cast<float>(bytes(rng));
    Grid expected(c.Rows, c.Cols);
    for (size_t i = 0; i < c.Radii.size(); ++i)
      EngineReference::Average(g, expected, c.Radii[i], i == 0, c.T);

    for (TQuickAverageKernel k : Kernels()) {
      for (int threads : {1, MaxThreads()}) {
        TQuickAverage::SetKernel(k);
        SetThreads(threads);
        TQuickAverage e(c.Rows, c.Cols, c.T);
        Fill(e, g);
        e.Start(false);
        for (int r : c.Radii)
          e.Average(r);
        EXPECT_TRUE(SameBits(Result(e), expected))
          << c.Rows << "x" << c.Cols << " kernel " << static_cast<int>(k) << " threads " << threads;
      }
    }
  }
}

// Byte samples: both passes of every radius in one sweep, on every path and thread count,
// against the straightforward form byte for byte: odd sizes, several bands of columns,
// radii beyond either side and 0, more radii than one sweep takes, the longest lines whose
// sums stay exact, and a later Average folding into the levels before it.
TEST_F(QuickAverageTest, ByteSamplesMatchTheReference)
{
  struct Case { int Rows, Cols, T, Low; std::vector<int> Radii; };
  const Case cases[] = {
    {97, 61, 127, 0, {30, 15, 8, 4, 2}},
    {61, 97, 60, 0, {97, 3, 0, 1}},
    {1, 203, 127, 0, {5, 2}},
    {203, 1, 127, 0, {5, 2}},
    {9, 1500, 200, 0, {700, 40, 1}},
    {40, 33, 90, 0, {17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    {2, 65793, 254, 200, {70000, 1000, 3}},
  };
  std::mt19937 rng(77);
  for (const Case& c : cases) {
    Grid g(c.Rows, c.Cols);
    std::uniform_int_distribution<int> bytes(c.Low, 255);
    for (float& v : g.V)
      v = static_cast<float>(bytes(rng));
    Grid expected(c.Rows, c.Cols);
    for (size_t i = 0; i < c.Radii.size(); ++i)
      EngineReference::Average(g, expected, c.Radii[i], i == 0, c.T);

    for (TQuickAverageKernel k : Kernels()) {
      for (int threads : {1, MaxThreads()}) {
        TQuickAverage::SetKernel(k);
        SetThreads(threads);
        TQuickAverage e(c.Rows, c.Cols, c.T, true);
        ASSERT_TRUE(e.HasByteSamples());
        Fill(e, g);
        e.Start(false);
        e.AverageLevels(c.Radii.data(), static_cast<int>(c.Radii.size()) - 1);
        e.Average(c.Radii.back());
        EXPECT_TRUE(SameBits(Result(e), expected))
          << c.Rows << "x" << c.Cols << " kernel " << static_cast<int>(k) << " threads " << threads;
      }
    }
  }
}

// Byte samples are granted only where a line's sum stays exact; they take 5 bytes a sample
// (samples, then the result, mapped ahead in that order), a recycled grid of them reads as
// new, and the meter steps as separate passes would.
TEST_F(QuickAverageTest, ByteSampleStorageAndProgress)
{
  TQuickAverage wide(2, 65794, 127, true);
  EXPECT_FALSE(wide.HasByteSamples());
  EXPECT_NE(wide.SourceLine(0), nullptr);
  EXPECT_EQ(wide.SourceBytes(0), nullptr);

  {
    TQuickAverageRecycler recycler(false);
    auto first = std::make_unique<TQuickAverage>(37, 11, 127, true);
    ASSERT_TRUE(first->HasByteSamples());
    EXPECT_EQ(first->SourceLine(0), nullptr);
    EXPECT_EQ(first->StorageBytes(), 5u * 37u * 11u);
    std::memset(first->SourceBytes(0), 200, 37 * 11);
    first->Start(false);
    first->Average(2);
    first.reset();
    TQuickAverage again(37, 11, 127, true);
    EXPECT_EQ(again.GetAverage(36, 10), 0.0f);
    for (int i = 0; i < 37; ++i)
      for (int j = 0; j < 11; ++j)
        ASSERT_EQ(again.SourceBytes(i)[j], 0) << i << "," << j;
  }

  TQuickAverage e(37, 11, 127, true);
  int calls = 0;
  while (e.MapAhead(1000))
    ++calls;
  EXPECT_EQ(calls, static_cast<int>((5 * 37 * 11 - 1) / 1000));

  CountingProgress progress;
  e.SetProgress(&progress);
  for (int threads : {1, MaxThreads()}) {
    SetThreads(threads);
    progress.Steps = 0;
    e.Start(true);
    const int32_t radii[] = {3, 1};
    e.AverageLevels(radii, 2);
    EXPECT_EQ(progress.Steps, 2 * (37 + 11)) << threads;
    e.Start(false);
    e.Average(3);
    EXPECT_EQ(progress.Steps, 2 * (37 + 11)) << threads;
  }
}

// The blend taken apart: pairs (A, v) set through two radius-0 passes over every path,
// against the extended-precision rule. Covers ties, tiny ratios, subnormal and zero means
// and plain random pairs; the vector paths must fall back wherever double could differ.
TEST_F(QuickAverageTest, BlendIsExactOnEveryPath)
{
  const int T = 200;
  std::vector<std::pair<float, float>> pairs = {
    {1.0f, 1.0f - 0x1p-24f}, {200.0f, 0.0f}, {200.0f, 199.99998f}, {1e-7f, 0.0f}, {1e-7f, 1e-45f},
    {3e-9f, 1e-12f}, {0x1p-20f, 0x1p-21f}, {150.0f, FLT_MIN}, {7.0f, 7.0f - 0x1p-21f}, {199.0f, 1e-30f},
    // Results so close to a midpoint between two floats that double precision rounds them
    // the other way: only the extended form gets these right.
    {0x1.5f283cp+6f, 0x1.697756p-12f}, {0x1.2b4742p+6f, 0x1.50ee2cp-13f}, {0x1.58c694p+6f, 0x1.dc8dp-25f},
  };
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> expo(-40, 0);
  for (int i = 0; i < 200000; ++i) {
    const float a = std::ldexp(unit(rng), expo(rng)) * T;
    const float v = a * unit(rng);
    if (a > 0.0f)
      pairs.emplace_back(a, v);
  }
  // Means of integers over boxes, as the tools produce them.
  for (int n = 1; n < 300; ++n)
    for (int s = 1; s < 60; ++s)
      pairs.emplace_back(static_cast<float>(s * 3 + 1) / n, static_cast<float>(s) / n);

  const int cols = 64;
  const int rows = static_cast<int>((pairs.size() + cols - 1) / cols);
  for (TQuickAverageKernel k : Kernels()) {
    TQuickAverage::SetKernel(k);
    TQuickAverage e(rows, cols, T);
    for (size_t i = 0; i < pairs.size(); ++i)
      e.SetValue(static_cast<int>(i / cols), static_cast<int>(i % cols), pairs[i].first);
    e.Start(false);
    e.Average(0);
    for (size_t i = 0; i < pairs.size(); ++i)
      e.SetValue(static_cast<int>(i / cols), static_cast<int>(i % cols), pairs[i].second);
    e.Average(0);
    int mismatches = 0;
    for (size_t i = 0; i < pairs.size() && mismatches < 5; ++i) {
      const float want = EngineReference::Blend(pairs[i].first, pairs[i].second, static_cast<float>(T));
      const float got = e.GetAverage(static_cast<int>(i / cols), static_cast<int>(i % cols));
      if (std::memcmp(&want, &got, sizeof want) != 0) {
        ++mismatches;
        ADD_FAILURE() << "kernel " << static_cast<int>(k) << " A " << pairs[i].first << " v " << pairs[i].second
                      << " want " << want << " got " << got;
      }
    }
  }
}

}  // namespace
