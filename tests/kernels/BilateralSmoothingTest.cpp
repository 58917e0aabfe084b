#include "kernels/BilateralSmoothing.h"

#include "kernels/LxBitmap.h"
#include "kernels/LxProgress.h"
#include "kernels/LxRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  struct Case { int W, H; double Sigma; int Radius; bool Patches; };
  const Case cases[] = {
    {37, 23, 10.0, 3, false}, {37, 23, 3.0, 3, true},   {64, 17, 40.0, 3, true},
    {1, 1, 10.0, 3, false},   {3, 200, 6.0, 3, true},   {200, 3, 6.0, 3, true},
    {16, 16, 1e6, 3, false},  {53, 9, 10.0, 1, true},   {53, 19, 10.0, 5, true},
    {29, 31, 8.0, 0, true},   {40, 12, 0.3, 3, true},   {17, 33, 0.5, 3, true},
  };
  const int saved = Threads();
  for (const Case& c : cases) {
    Image in = c.Patches ? PatchImage(c.W, c.H, c.W * 7 + c.H) : RandomImage(c.W, c.H, c.W * 13 + c.H);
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
      }
  }
  SetThreads(saved);
}

}  // namespace
