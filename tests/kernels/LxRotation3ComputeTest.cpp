// Free rotation's arithmetic: filters, line angle, output size, resampling against a plain
// column-by-column evaluation on every path and thread count, the vector rows' weights and
// walk against 80-bit arithmetic, the edge angles against the exact quarter turns, the crop
// rectangle and the refusals that must change nothing.

#include "kernels/LxCpuFeatures.h"
#include "kernels/LxLTBitmap.h"
#include "kernels/LxProgress.h"
#include "kernels/LxRotation3Compute.h"
#include "kernels/LxRotation3Simd.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LXR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LXR_SANITIZED 1
#endif
#endif

namespace {

constexpr long double Pi = 3.1415926535897932385L;

long double Degrees(long double A) { return A * Pi / 180.0L; }

// A 24-bit image with its own memory.
struct TImage
{
  TLxLTBitmap Bitmap;
  TImage(int W, int H) { EXPECT_TRUE(Bitmap.SetSize(W, H)); }
  TLxPixels& Pixels() { return *Bitmap.GetPixels(); }
  uint8_t* At(int X, int Y) { return Pixels().PixelPtr(X, Y); }
};

void FillPattern(TImage& Image)
{
  for (int y = 0; y < Image.Bitmap.GetHeight(); ++y)
    for (int x = 0; x < Image.Bitmap.GetWidth(); ++x)
      for (int c = 0; c < 3; ++c)
        Image.At(x, y)[c] = static_cast<uint8_t>((x * 40 + y * 7 + c * 90) % 256);
}

void FillNoise(TImage& Image, unsigned Seed)
{
  std::mt19937 rng(Seed);
  std::uniform_int_distribution<int> d(0, 255);
  for (int y = 0; y < Image.Bitmap.GetHeight(); ++y)
    for (int x = 0; x < Image.Bitmap.GetWidth(); ++x)
      for (int c = 0; c < 3; ++c)
        Image.At(x, y)[c] = static_cast<uint8_t>(d(rng));
}

// Packed rows of the pixels, without the padding.
std::vector<uint8_t> Bytes(const TLxPixels& P)
{
  std::vector<uint8_t> out;
  for (int y = 0; y < P.FHeight; ++y)
    out.insert(out.end(), P.PixelPtr(P.FLeft, P.FTop + y), P.PixelPtr(P.FLeft, P.FTop + y) + 3 * P.FWidth);
  return out;
}

// ---------------------------------------------------------------------------------------
// The plain evaluation: column after column, each walked down from its exact start by its
// constant 80-bit increment, every pixel worked out on its own: the channel sums in 32-bit
// floats, the weight sum, its inverse and the quotient in 64 bits.

struct TReference
{
  int W2 = 0, H2 = 0;
  std::vector<uint8_t> Pixels;   // packed rows
  std::vector<uint8_t> Outside;  // row by row
};

TReference ReferenceRotate(const TLxPixels& S, long double Theta, int Filter)
{
  const int W = S.FWidth, H = S.FHeight;
  const long double w = W, h = H;
  const long double D = sqrtl(w * w + h * h);
  const long double phi = atanl(h / (W < 2 ? 1.0L : w));
  TReference r;
  r.W2 = static_cast<int>(nearbyintl(D * std::max(fabsl(cosl(Theta + phi)), fabsl(cosl(Theta - phi)))));
  r.H2 = static_cast<int>(nearbyintl(D * std::max(fabsl(sinl(Theta + phi)), fabsl(sinl(Theta - phi)))));
  r.Pixels.assign(static_cast<size_t>(r.W2) * r.H2 * 3, 0);
  r.Outside.assign(static_cast<size_t>(r.W2) * r.H2, 0);
  const double c2x = (r.W2 - 1) / 2.0, c2y = (r.H2 - 1) / 2.0, cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
  const long double cs = cosl(Theta), sn = sinl(Theta);
  const long double R = Filter ? RotationFilter(Filter)->Radius : 0.0L;
  for (int u = 0; u < r.W2; ++u) {
    const auto position = [&](int V, long double& X, long double& Y) {
      const long double du = static_cast<long double>(u) - c2x, dv = static_cast<long double>(V) - c2y;
      X = du * cs - dv * sn + cx;
      Y = du * sn + dv * cs + cy;
    };
    long double x0, y0, x1, y1;
    position(0, x0, y0);
    position(r.H2 - 1, x1, y1);
    const long double stepX = (x1 - x0) / std::max(r.H2 - 1, 1), stepY = (y1 - y0) / std::max(r.H2 - 1, 1);
    long double X = x0, Y = y0;
    for (int v = 0; v < r.H2; ++v, X += stepX, Y += stepY) {
      uint8_t* d = &r.Pixels[(static_cast<size_t>(v) * r.W2 + u) * 3];
      const long rx = lrintl(X), ry = lrintl(Y);
      if (!PointInside(rx, ry, W - 1, H - 1)) {
        r.Outside[static_cast<size_t>(v) * r.W2 + u] = 1;
        d[0] = d[1] = d[2] = 255;
        continue;
      }
      if (Filter == 0) {
        std::memcpy(d, S.PixelPtr(rx, ry), 3);
        continue;
      }
      float b = 0, g = 0, red = 0;
      double s = 0;
      const long i0 = std::max(0L, static_cast<long>(floorl(X - R))), i1 = std::min<long>(W - 1, static_cast<long>(ceill(X + R)));
      const long j0 = std::max(0L, static_cast<long>(floorl(Y - R))), j1 = std::min<long>(H - 1, static_cast<long>(ceill(Y + R)));
      for (long i = i0; i <= i1; ++i)
        for (long j = j0; j <= j1; ++j) {
          const double wt = RotationFilterWeight(Filter, sqrtl((X - i) * (X - i) + (Y - j) * (Y - j)));
          const uint8_t* p = S.PixelPtr(i, j);
          b += wt * p[0];
          g += wt * p[1];
          red += wt * p[2];
          s += wt;
        }
      const auto channel = [s](float Sum) {
        if (s == 0)
          return 0;
        const double inv = 1.0 / s;
        return std::clamp(static_cast<int>(std::nearbyint(static_cast<double>(Sum) * inv)), 0, 255);
      };
      d[0] = static_cast<uint8_t>(channel(b));
      d[1] = static_cast<uint8_t>(channel(g));
      d[2] = static_cast<uint8_t>(channel(red));
    }
  }
  return r;
}

// Rotates Source by Theta with the filter through the engine into a fresh image.
std::vector<uint8_t> Rotate(TLxRotation3Compute& C, long double Theta, int Filter, int* W2 = nullptr, int* H2 = nullptr)
{
  C.FAngle = Theta;
  int32_t w, h;
  C.OutputSize(w, h);
  TImage out(w, h);
  EXPECT_TRUE(C.Rotate(Filter, out.Pixels()));
  if (W2)
    *W2 = w;
  if (H2)
    *H2 = h;
  return Bytes(out.Pixels());
}

struct TCountingProgress : ILxProgress
{
  int Max = -1, Steps = 0;
  void Reset(int AMax) override { Max = AMax; Steps = 0; }
  void Step() override { ++Steps; }
};

// ---------------------------------------------------------------------------------------

// Rotation by Angle with Filter on Threads threads gives the reference's size, pixels and
// outside marks; Where names the case in a failure.
void ExpectReference(TLxRotation3Compute& r, long double Angle, int Filter, const TReference& ref, int Threads,
                     const std::string& Where)
{
  omp_set_num_threads(Threads);
  int w, h;
  const std::vector<uint8_t> got = Rotate(r, Angle, Filter, &w, &h);
  const std::string what = Where + ", " + std::to_string(static_cast<double>(Angle)) + " rad, filter "
                           + std::to_string(Filter) + ", threads " + std::to_string(Threads);
  ASSERT_EQ(w, ref.W2) << what;
  ASSERT_EQ(h, ref.H2) << what;
  ASSERT_TRUE(got == ref.Pixels) << what;
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u)
      ASSERT_EQ(r.IsOutside(u, v), ref.Outside[static_cast<size_t>(v) * w + u] != 0) << what;
}

TEST(LxRotation3Filters, TableAndKernelValues)
{
  const char* names[] = {"No (quickest)", "Triangle (quick)", "Hermite", "Bell", "B-Spline", "Mitchell", "Lanczos3 (slow)"};
  const long double radii[] = {0, 1, 1, 1.5L, 2, 2, 3};
  for (int f = 0; f < LxRotationFilterCount; ++f) {
    ASSERT_NE(RotationFilter(f), nullptr);
    EXPECT_STREQ(RotationFilter(f)->Name, names[f]);
    EXPECT_EQ(RotationFilter(f)->Radius, radii[f]);
    EXPECT_EQ(RotationFilterWeight(f, radii[f]), 0.0) << "zero at the support's edge, filter " << f;
    EXPECT_EQ(RotationFilterWeight(f, radii[f] + 0.25L), 0.0) << f;
  }
  EXPECT_EQ(RotationFilter(-1), nullptr);
  EXPECT_EQ(RotationFilter(7), nullptr);

  struct
  {
    int Filter;
    long double D;
    double K;
  } cases[] = {
    {1, 0.25L, 0.75},                                 // 1 - d
    {2, 0.0L, 1.0}, {2, 0.5L, 0.5},                  // (2d - 3) d^2 + 1
    {3, 0.25L, 0.6875}, {3, 1.0L, 0.125},            // 0.75 - d^2; 0.5 (d - 1.5)^2
    {4, 0.0L, 2.0 / 3.0}, {4, 1.0L, 1.0 / 6.0},     // 0.5 d^3 - d^2 + 2/3; (2 - d)^3 / 6
    {5, 0.0L, 8.0 / 9.0}, {5, 1.0L, 1.0 / 18.0},    // Mitchell's two pieces
    {6, 0.0L, 1.0}, {6, 0.5L, 0.6079271018540267}, // sin(pi d) sin(pi d / 3) / (pi^2 d^2 / 3)
  };
  for (const auto& c : cases)
    EXPECT_NEAR(RotationFilterWeight(c.Filter, c.D), c.K, 1e-15) << c.Filter << " at " << static_cast<double>(c.D);
}

TEST(LxRotation3Geometry, LineAngleAndHelpers)
{
  long double a = 7;
  // Rising by 10 over 100 to the right: dx = start.x - end.x = -100, dy = 10.
  ASSERT_TRUE(LineAngle(-100, 10, a));
  EXPECT_NEAR(static_cast<double>(a), -std::atan(0.1), 1e-15);
  // Closer to vertical: arctan(-dx/dy).
  ASSERT_TRUE(LineAngle(10, -100, a));
  EXPECT_NEAR(static_cast<double>(a), std::atan(0.1), 1e-15);
  ASSERT_TRUE(LineAngle(5, 5, a));  // a tie counts as vertical
  EXPECT_NEAR(static_cast<double>(a), -std::atan(1.0), 1e-15);
  a = 7;
  EXPECT_FALSE(LineAngle(0, 0, a));
  EXPECT_FALSE(LineAngle(50, 0, a));
  EXPECT_FALSE(LineAngle(0, -50, a));
  EXPECT_EQ(a, 7);

  EXPECT_DOUBLE_EQ(PointDistance(1, 2, 4, 6), 5.0);
  EXPECT_TRUE(PointInside(0, 3, 3, 3));
  EXPECT_FALSE(PointInside(-0.1L, 1, 3, 3));
  EXPECT_FALSE(PointInside(1, 3.5L, 3, 3));
  EXPECT_EQ(FloatPoint(1.5, -2).Y, -2);
}

TEST(LxRotation3Compute, OutputSize)
{
  struct
  {
    int W, H;
    long double Degrees;
    int W2, H2;
  } cases[] = {
    {40, 30, 0, 40, 30},     {40, 30, 90, 30, 40},   {40, 30, -90, 30, 40}, {40, 30, 180, 40, 30},
    {40, 30, 1e-9L, 40, 30}, {100, 100, 45, 141, 141}, {5, 4, 20, 6, 5},
    {1, 1, 0, 1, 1},         {1, 1, 45, 1, 1},
  };
  for (const auto& c : cases) {
    TImage src(c.W, c.H);
    TLxRotation3Compute r;
    ASSERT_TRUE(r.SetSource(src.Pixels()));
    r.FAngle = Degrees(c.Degrees);
    int32_t w, h;
    r.OutputSize(w, h);
    EXPECT_EQ(w, c.W2) << c.W << "x" << c.H << " at " << static_cast<double>(c.Degrees);
    EXPECT_EQ(h, c.H2) << c.W << "x" << c.H << " at " << static_cast<double>(c.Degrees);
  }
}

// A 5 x 4 image turned by 20 degrees: the nearest source pixel of every output pixel and the
// Hermite average, worked out from the mapping and the kernel by hand (no position lies
// near a rounding tie).
TEST(LxRotation3Compute, HandWorkedTwentyDegrees)
{
  TImage src(5, 4);
  FillPattern(src);
  TLxRotation3Compute r;
  ASSERT_TRUE(r.SetSource(src.Pixels()));
  // Source pixel (x, y) of each output pixel, row by row; -1 where it is white.
  const int map[5][6][2] = {
    {{-1, -1}, {-1, -1}, {-1, -1}, {3, 0}, {4, 0}, {-1, -1}},
    {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {-1, -1}},
    {{0, 1}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {4, 2}},
    {{-1, -1}, {0, 2}, {1, 2}, {2, 3}, {3, 3}, {4, 3}},
    {{-1, -1}, {0, 3}, {1, 3}, {-1, -1}, {-1, -1}, {-1, -1}},
  };
  const int hermite[5][6][3] = {
    {{}, {}, {}, {122, 212, 46}, {160, 238, 84}, {}},
    {{0, 90, 180}, {40, 130, 220}, {82, 172, 8}, {124, 214, 48}, {161, 34, 85}, {}},
    {{5, 95, 185}, {32, 122, 212}, {71, 161, 107}, {110, 200, 34}, {149, 145, 73}, {176, 10, 100}},
    {{}, {20, 110, 200}, {57, 147, 222}, {99, 189, 23}, {141, 228, 65}, {181, 15, 105}},
    {{}, {21, 111, 201}, {59, 149, 239}, {}, {}, {}},
  };
  int w, h;
  const std::vector<uint8_t> nearest = Rotate(r, Degrees(20), 0, &w, &h);
  ASSERT_EQ(w, 6);
  ASSERT_EQ(h, 5);
  const std::vector<uint8_t> smooth = Rotate(r, Degrees(20), LxRotationFinishingFilter);
  for (int v = 0; v < 5; ++v)
    for (int u = 0; u < 6; ++u) {
      const size_t at = (static_cast<size_t>(v) * 6 + u) * 3;
      const bool white = map[v][u][0] < 0;
      EXPECT_EQ(r.IsOutside(u, v), white) << u << "," << v;
      for (int c = 0; c < 3; ++c) {
        const int n = white ? 255 : src.At(map[v][u][0], map[v][u][1])[c];
        EXPECT_EQ(nearest[at + c], n) << u << "," << v << " channel " << c;
        EXPECT_EQ(smooth[at + c], white ? 255 : hermite[v][u][c]) << u << "," << v << " channel " << c;
      }
    }
  // Crop: from (3, 2) the centre column reaches rows 0..3 and the centre row columns 0..5;
  // shrinking drops row 0, row 3 and column 5, after which no edge can grow.
  EXPECT_EQ(r.FCropRect, TRect(0, 1, 5, 3));
  // The work memory given back between rotations is had again, with the same results.
  r.ReleaseWork();
  EXPECT_EQ(Rotate(r, Degrees(20), LxRotationFinishingFilter), smooth);
  EXPECT_EQ(r.IsOutside(0, 0), true);
  EXPECT_EQ(r.IsOutside(1, 1), false);
  EXPECT_EQ(r.FCropRect, TRect(0, 1, 5, 3));
}

// The edge angles through the general path: 0 and 1e-9 degrees reproduce the image, a
// quarter turn either way and a half turn give exactly the container's own turns, with no
// white pixel, for the preview filter and for Finishing's.
TEST(LxRotation3Compute, EdgeAnglesMatchExactTurns)
{
  TImage src(13, 8);
  FillNoise(src, 5);
  enum { Same, Left, Right, Half };
  const struct
  {
    long double Degrees;
    int Turn;
  } cases[] = {{0, Same}, {1e-9L, Same}, {-1e-9L, Same}, {90, Left}, {-90, Right}, {180, Half}, {-180, Half}};
  for (const auto& c : cases)
    for (int filter : {LxRotationPreviewFilter, LxRotationFinishingFilter}) {
      TImage expected(13, 8);
      expected.Pixels().CopyFrom(src.Pixels());
      bool turned = true;
      if (c.Turn == Left)
        turned = expected.Bitmap.RotateLeft();
      if (c.Turn == Right)
        turned = expected.Bitmap.RotateRight();
      if (c.Turn == Half)
        turned = expected.Bitmap.MirrorHorizontal() && expected.Bitmap.FlipVertical();
      ASSERT_TRUE(turned);
      TLxRotation3Compute r;
      ASSERT_TRUE(r.SetSource(src.Pixels()));
      int w, h;
      const std::vector<uint8_t> got = Rotate(r, Degrees(c.Degrees), filter, &w, &h);
      ASSERT_EQ(w, expected.Bitmap.GetWidth()) << static_cast<double>(c.Degrees);
      ASSERT_EQ(h, expected.Bitmap.GetHeight()) << static_cast<double>(c.Degrees);
      EXPECT_EQ(got, Bytes(expected.Pixels())) << static_cast<double>(c.Degrees) << " degrees, filter " << filter;
      EXPECT_EQ(r.FCropRect, TRect(0, 0, w, h)) << static_cast<double>(c.Degrees);
    }
}

// Every instruction set and thread count gives the bytes of the plain evaluation, for every
// filter, at angles that put the output over several bands and tiles.
TEST(LxRotation3Compute, EveryPathMatchesPlainEvaluation)
{
  TImage src(140, 75);
  FillNoise(src, 11);
  TImage tiny(3, 2);
  FillNoise(tiny, 12);
  const long double angles[] = {Degrees(3.7L), Degrees(-27.5L), Degrees(61), Degrees(135), Degrees(1e-9L)};
  const TLxKernelPath paths[] = {TLxKernelPath::Portable, TLxKernelPath::Avx2, TLxKernelPath::Avx512};
  const int threads[] = {1, 2, 3};
  const int savedThreads = omp_get_max_threads();
  for (TImage* image : {&src, &tiny}) {
    TLxRotation3Compute r;
    ASSERT_TRUE(r.SetSource(image->Pixels()));
    for (long double angle : angles)
      for (int filter = 0; filter < LxRotationFilterCount; ++filter) {
        const TReference ref = ReferenceRotate(image->Pixels(), angle, filter);
        for (TLxKernelPath path : paths) {
          LxSetKernelPath(path);
          if (LxKernelPath() != path)
            continue;  // not on this processor
          for (int t : threads) {
            ASSERT_NO_FATAL_FAILURE(ExpectReference(r, angle, filter, ref, t,
                                                    std::to_string(image->Bitmap.GetWidth()) + " wide, path "
                                                        + std::to_string(static_cast<int>(path))));
          }
        }
      }
  }
  LxSetKernelPath(TLxKernelPath::Auto);
  omp_set_num_threads(savedThreads);
}

// Random sizes and angles, each filter, against the plain evaluation on every path and
// thread count; the sizes include single rows and columns and the angles both signs and
// values near the quarter turns.
TEST(LxRotation3Compute, RandomSizesAndAnglesMatchPlainEvaluation)
{
  std::mt19937 rng(23);
  const TLxKernelPath paths[] = {TLxKernelPath::Portable, TLxKernelPath::Avx2, TLxKernelPath::Avx512};
  const int savedThreads = omp_get_max_threads();
  for (int n = 0; n < 12; ++n) {
    const int W = 1 + static_cast<int>(rng() % 90), H = 1 + static_cast<int>(rng() % 70);
    TImage src(W, H);
    FillNoise(src, 100 + n);
    const long double angle = n % 4 == 3 ? Degrees(90.0L * (static_cast<int>(rng() % 5) - 2) + (rng() % 2 ? 1e-7L : -3e-5L))
                                         : Degrees((static_cast<long double>(rng() % 720000) - 360000) / 1000);
    TLxRotation3Compute r;
    ASSERT_TRUE(r.SetSource(src.Pixels()));
    for (int filter : {0, 1, 2}) {
      const TReference ref = ReferenceRotate(src.Pixels(), angle, filter);
      for (TLxKernelPath path : paths) {
        LxSetKernelPath(path);
        if (LxKernelPath() != path)
          continue;
        for (int t : {1, 2, 3}) {
          ASSERT_NO_FATAL_FAILURE(ExpectReference(
              r, angle, filter, ref, t,
              std::to_string(W) + "x" + std::to_string(H) + ", path " + std::to_string(static_cast<int>(path))));
        }
      }
    }
  }
  LxSetKernelPath(TLxKernelPath::Auto);
  omp_set_num_threads(savedThreads);
}

// ---------------------------------------------------------------------------------------
// The vector rows of the Hermite filter, checked below the level of bytes: a weight one bit
// off rarely changes a pixel, so the weights and positions are compared themselves.

struct TVectorRows
{
  const char* Name;
  void (*HermiteRow)(const TLxRotation3HermiteRow&);
  void (*WalkRow)(TLxRotation3Walk&, TLxRotation3HermiteRow&, uint8_t*);
  int Lanes;
};

std::vector<TVectorRows> AvailableVectorRows()
{
  const TLxCpuFeatures& cpu = LxCpuFeatures();
  std::vector<TVectorRows> rows;
  if (cpu.HasAvx2Fma())
    rows.push_back({"AVX2", LxRotation3HermiteAvx2::HermiteRow, LxRotation3HermiteAvx2::WalkRow,
                    LxRotation3HermiteAvx2::Lanes()});
  if (cpu.HasAvx512BWDQVL() && cpu.Fma)
    rows.push_back({"AVX-512", LxRotation3HermiteAvx512::HermiteRow, LxRotation3HermiteAvx512::WalkRow,
                    LxRotation3HermiteAvx512::Lanes()});
  return rows;
}

// A long double with all 64 bits of its significand drawn.
long double RandomFraction(std::mt19937_64& Rng) { return std::ldexp(static_cast<long double>(Rng() | 1), -64); }

// Positions that put a tap at a distance just below, at and just above 1, on pixel centres,
// on halves (rounding ties), beside every edge and outside, and anywhere; each weight the
// vector rows keep equals the 80-bit evaluation's, and a quick one lies within 2^-47 of it.
TEST(LxRotation3Hermite, WeightsMatchEightyBitEvaluation)
{
  std::mt19937_64 rng(7);
  const struct
  {
    int W, H;
  } sources[] = {{64, 48}, {16384, 3}, {1, 1}, {2, 5}};
  for (const TVectorRows& rows : AvailableVectorRows())
    for (const auto& size : sources) {
      TImage src(size.W, size.H);
      FillNoise(src, 3);
      TLxRotation3Compute engine;  // the source copy with its spare row
      ASSERT_TRUE(engine.SetSource(src.Pixels()));
      const TLxPixelBuffer& s = *engine.Source();
      constexpr int Count = 128;
      std::vector<int32_t> rx(Count), ry(Count);
      std::vector<uint32_t> redo(Count);
      std::vector<double> axh(Count), axl(Count), ayh(Count), ayl(Count), weights(4 * Count);
      std::vector<long double> xs(Count), ys(Count);
      std::vector<uint8_t> out(3 * Count + 16);
      for (int rep = 0; rep < 400; ++rep) {
        for (int p = 0; p < Count; ++p) {
          const long double cx = static_cast<long double>(rng() % (size.W + 2)) - 1;
          const long double cy = static_cast<long double>(rng() % (size.H + 2)) - 1;
          long double x = cx - 0.5L + 2 * RandomFraction(rng), y = cy - 0.5L + 2 * RandomFraction(rng);
          switch ((rep + p) % 6) {
            case 0: {  // distance 1 - e, 1 or 1 + e from pixel (cx, cy), e down to 2^-70
              const long double e = std::ldexp(RandomFraction(rng), -static_cast<int>(rng() % 64)) * ((rng() % 3) - 1.0L);
              const long double angle = 2 * Pi * RandomFraction(rng);
              x = cx + (1 + e) * std::cos(angle);
              y = cy + (1 + e) * std::sin(angle);
              break;
            }
            case 1:  // pixel centres and halves
              x = cx + 0.5L * (rng() % 3);
              y = cy + 0.5L * (rng() % 3);
              break;
            case 2:  // one coordinate next to a centre
              x = cx + std::ldexp(RandomFraction(rng), -static_cast<int>(rng() % 60)) * (rng() % 2 ? 1 : -1);
              break;
            default: break;
          }
          xs[p] = x;
          ys[p] = y;
          rx[p] = static_cast<int32_t>(llrintl(x));
          ry[p] = static_cast<int32_t>(llrintl(y));
          const long double ax = x - rx[p], ay = y - ry[p];
          axh[p] = static_cast<double>(ax);
          axl[p] = static_cast<double>(ax - axh[p]);
          ayh[p] = static_cast<double>(ay);
          ayl[p] = static_cast<double>(ay - ayh[p]);
        }
        for (const bool quick : {false, true}) {
          TLxRotation3HermiteRow row{s.FBits, s.FStride, size.W, size.H, rx.data(), ry.data(), axh.data(), axl.data(),
                                     ayh.data(), ayl.data(), Count, out.data(), weights.data(), redo.data(), quick, quick};
          rows.HermiteRow(row);
          for (int p = 0; p < Count; ++p) {
            const bool outside = rx[p] < 0 || rx[p] >= size.W || ry[p] < 0 || ry[p] >= size.H;
            if (outside) {
              EXPECT_EQ(std::memcmp(&out[3 * p], "\xFF\xFF\xFF", 3), 0);
              continue;
            }
            const int32_t fx = rx[p] - (xs[p] < rx[p]), fy = ry[p] - (ys[p] < ry[p]);
            for (int t = 0; t < 4; ++t) {
              const int32_t i = fx + t / 2, j = fy + t % 2;
              const double expected = i >= 0 && i < size.W && j >= 0 && j < size.H ? LxRotation3HermiteTap(xs[p], ys[p], i, j) : 0.0;
              ASSERT_LE(std::fabs(weights[static_cast<size_t>(t) * Count + p] - expected), quick ? 0x1p-47 : 0.0)
                << rows.Name << (quick ? ", quick" : "") << ", " << size.W << "x" << size.H << ", x "
                << static_cast<double>(xs[p]) << ", y " << static_cast<double>(ys[p]) << ", tap " << t;
            }
          }
        }
      }
    }
}

// Positions on halves and quarters between pixels of nearly equal values put the quotient of
// many pixels on or right beside a half, and positions at a distance of nearly 1 from a pixel
// leave weights open; the vector rows' bytes equal the plain evaluation's, channels summed tap
// by tap in 32-bit floats and the weights and quotient in 64 bits, whether the open weights are all worked in 80 bits or only where a pixel
// needs them (and then the others stay within 2^-52), or all worked in plain doubles (within
// 2^-47) and every tap of the pixels that need it in 80 bits.
TEST(LxRotation3Hermite, SumsNearHalvesMatchPlainEvaluation)
{
  std::mt19937_64 rng(13);
  for (const TVectorRows& rows : AvailableVectorRows()) {
    const int W = 9, H = 7;
    TImage src(W, H);
    const uint8_t levels[] = {0, 1, 2, 127, 128, 254, 255};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c)
          src.At(x, y)[c] = levels[rng() % 7];
    TLxRotation3Compute engine;
    ASSERT_TRUE(engine.SetSource(src.Pixels()));
    const TLxPixelBuffer& s = *engine.Source();
    constexpr int Count = 64;
    std::vector<int32_t> rx(Count), ry(Count);
    std::vector<uint32_t> redo(Count);
    std::vector<double> axh(Count), axl(Count), ayh(Count), ayl(Count), weights(4 * Count);
    std::vector<long double> xs(Count), ys(Count);
    std::vector<uint8_t> out(3 * Count + 16);
    for (int rep = 0; rep < 600; ++rep) {
      for (int p = 0; p < Count; ++p) {
        if ((rep + p) % 4 == 3) {  // distance 1 - e or 1 + e from a pixel, e down to 2^-70
          const long double e = std::ldexp(RandomFraction(rng), -6 - static_cast<int>(rng() % 64)) * (rng() % 2 ? 1 : -1);
          const long double angle = 2 * Pi * RandomFraction(rng);
          xs[p] = 1 + static_cast<long double>(rng() % (W - 2)) + (1 + e) * std::cos(angle);
          ys[p] = 1 + static_cast<long double>(rng() % (H - 2)) + (1 + e) * std::sin(angle);
        } else {
          const long double nudge = rep % 3 == 0 ? 0.0L : std::ldexp(1.0L, -20 - static_cast<int>(rng() % 40)) * (rng() % 2 ? 1 : -1);
          xs[p] = static_cast<long double>(rng() % (4 * W)) / 4 - 0.25L + nudge;
          ys[p] = static_cast<long double>(rng() % (4 * H)) / 4 - 0.25L - nudge;
        }
        rx[p] = static_cast<int32_t>(llrintl(xs[p]));
        ry[p] = static_cast<int32_t>(llrintl(ys[p]));
        const long double ax = xs[p] - rx[p], ay = ys[p] - ry[p];
        axh[p] = static_cast<double>(ax);
        axl[p] = static_cast<double>(ax - axh[p]);
        ayh[p] = static_cast<double>(ay);
        ayl[p] = static_cast<double>(ay - ayh[p]);
      }
      for (const int mode : {0, 1, 2}) {  // every weight exact, open ones per pixel, quick weights
        const bool onlyPixels = mode > 0, quick = mode == 2;
        TLxRotation3HermiteRow row{s.FBits, s.FStride, W, H, rx.data(), ry.data(), axh.data(), axl.data(),
                                   ayh.data(), ayl.data(), Count, out.data(), weights.data(), redo.data(), onlyPixels, quick};
        rows.HermiteRow(row);
        for (int p = 0; p < Count; ++p) {
          const std::string where = std::string(rows.Name) + (onlyPixels ? ", pixels only" : "") + (quick ? ", quick" : "") + ", x "
                                    + std::to_string(static_cast<double>(xs[p])) + ", y "
                                    + std::to_string(static_cast<double>(ys[p]));
          uint8_t expected[3] = {255, 255, 255};
          if (rx[p] >= 0 && rx[p] < W && ry[p] >= 0 && ry[p] < H) {
            float sum[3] = {};
            double weight = 0;
            for (long i = std::max(0L, static_cast<long>(floorl(xs[p] - 1))); i <= std::min<long>(W - 1, static_cast<long>(ceill(xs[p] + 1))); ++i)
              for (long j = std::max(0L, static_cast<long>(floorl(ys[p] - 1))); j <= std::min<long>(H - 1, static_cast<long>(ceill(ys[p] + 1))); ++j) {
                const double w = RotationFilterWeight(2, sqrtl((xs[p] - i) * (xs[p] - i) + (ys[p] - j) * (ys[p] - j)));
                for (int c = 0; c < 3; ++c)
                  sum[c] += w * src.At(static_cast<int>(i), static_cast<int>(j))[c];
                weight += w;
              }
            for (int c = 0; c < 3; ++c)
              expected[c] = weight == 0 ? 0
                                        : static_cast<uint8_t>(std::clamp(
                                            static_cast<int>(std::nearbyint(static_cast<double>(sum[c]) * (1.0 / weight))), 0, 255));
            const int32_t fx = rx[p] - (xs[p] < rx[p]), fy = ry[p] - (ys[p] < ry[p]);
            for (int t = 0; t < 4; ++t) {
              const int32_t i = fx + t / 2, j = fy + t % 2;
              const double plain = i >= 0 && i < W && j >= 0 && j < H ? LxRotation3HermiteTap(xs[p], ys[p], i, j) : 0.0;
              ASSERT_LE(std::fabs(weights[static_cast<size_t>(t) * Count + p] - plain), quick ? 0x1p-47 : onlyPixels ? 0x1p-52 : 0.0)
                << where << ", tap " << t;
            }
          }
          ASSERT_EQ(std::memcmp(&out[3 * p], expected, 3), 0) << where;
        }
      }
    }
  }
}

// At the centre of a 2 x 2 block every tap weighs w = K(sqrt(1/2)), which a 32-bit float
// holds rounded up by about 2^-26.1 of it. The channel sums carry that rounding; the weight
// sum, worked in 64 bits, does not, so a mean of exactly a half lands just above it and
// rounds up. (Sums, inverse and quotient all in 32 bits cancel the rounding and give the even
// neighbour instead.) Worked by hand for each case, on every row the processor can run.
TEST(LxRotation3Compute, WeightSumAndQuotientIn64Bits)
{
  const struct
  {
    uint8_t Taps[4];  // (0, 0), (0, 1), (1, 0), (1, 1) of the block
    uint8_t Result;
  } cases[] = {
    {{0, 1, 0, 1}, 1},       // 0.5 + 6.8e-9
    {{0, 128, 3, 127}, 65},  // 64.5 + 2.7e-6
    {{0, 1, 16, 1}, 5},      // 4.5 + 1.7e-7
    {{0, 255, 4, 255}, 129}, // 128.5 + 3.6e-6
    {{10, 20, 30, 40}, 25},  // 25 - 2.2e-8
    {{0, 0, 1, 0}, 0},
    {{255, 255, 255, 255}, 255},
  };
  constexpr int N = sizeof cases / sizeof cases[0];
  // Block p holds case p in columns 2p, 2p + 1, in every channel.
  TImage src(2 * N, 2);
  for (int p = 0; p < N; ++p)
    for (int t = 0; t < 4; ++t)
      std::memset(src.At(2 * p + t / 2, t % 2), cases[p].Taps[t], 3);
  TLxRotation3Compute engine;  // the source copy with its spare row
  ASSERT_TRUE(engine.SetSource(src.Pixels()));
  const TLxPixelBuffer& s = *engine.Source();
  const double w = RotationFilterWeight(LxRotationFinishingFilter, sqrtl(0.5L));
  const auto check = [&](const std::vector<uint8_t>& Out, const char* Row) {
    for (int p = 0; p < N; ++p)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(Out[3 * p + c], cases[p].Result) << Row << ", case " << p << ", channel " << c;
  };

  const TLxCpuFeatures& cpu = LxCpuFeatures();
  struct
  {
    const char* Name;
    bool Runs;
    int (*Lanes)();
    void (*KernelRow)(const uint8_t*, const int32_t*, const double*, size_t, int, const uint8_t*, int32_t, uint8_t*);
  } kernelRows[] = {
    {"portable", true, LxRotation3Portable::Lanes, LxRotation3Portable::KernelRow},
    {"AVX2", cpu.HasAvx2(), LxRotation3Avx2::Lanes, LxRotation3Avx2::KernelRow},
    {"AVX-512", cpu.HasAvx512BWDQVL(), LxRotation3Avx512::Lanes, LxRotation3Avx512::KernelRow},
  };
  for (const auto& rows : kernelRows) {
    if (!rows.Runs)
      continue;
    const size_t pitch = (N + rows.Lanes() - 1) / rows.Lanes() * rows.Lanes();
    std::vector<int32_t> offsets(4 * pitch, 0);
    std::vector<double> weights(4 * pitch, 0.0);
    std::vector<uint8_t> outside(pitch, 1);
    for (int p = 0; p < N; ++p) {
      outside[p] = 0;
      for (int t = 0; t < 4; ++t) {
        offsets[t * pitch + p] = (t % 2) * s.FStride + 3 * (2 * p + t / 2);
        weights[t * pitch + p] = w;
      }
    }
    std::vector<uint8_t> out(3 * pitch);
    rows.KernelRow(s.FBits, offsets.data(), weights.data(), pitch, 4, outside.data(), N, out.data());
    check(out, rows.Name);
  }

  for (const TVectorRows& rows : AvailableVectorRows()) {
    const size_t pitch = (N + rows.Lanes - 1) / rows.Lanes * rows.Lanes;
    std::vector<int32_t> rx(pitch, -5), ry(pitch, -5);  // lanes past the cases lie outside
    std::vector<double> axh(pitch, 0.5), axl(pitch, 0.0), ayh(pitch, 0.5), ayl(pitch, 0.0), weights(4 * pitch);
    std::vector<uint32_t> redo(pitch);
    std::vector<uint8_t> out(3 * pitch + 16);
    for (int p = 0; p < N; ++p) {
      rx[p] = 2 * p;  // 2p + 0.5 rounds to the even 2p
      ry[p] = 0;
    }
    for (const bool quick : {false, true}) {
      TLxRotation3HermiteRow row{s.FBits, s.FStride, 2 * N, 2, rx.data(), ry.data(), axh.data(), axl.data(), ayh.data(),
                                 ayl.data(), N, out.data(), weights.data(), redo.data(), quick, quick};
      rows.HermiteRow(row);
      check(out, rows.Name);
    }
  }
}

// Columns walked by their 80-bit steps: across zero, across powers of two both ways, with
// steps that round by a tie, tiny and zero steps; every row's nearest integer and remainder
// equal those of the 80-bit walk, and so does the outside mark.
TEST(LxRotation3Hermite, WalkMatchesEightyBitSteps)
{
  std::mt19937_64 rng(9);
  for (const TVectorRows& rows : AvailableVectorRows()) {
    constexpr int Count = 64, Rows = 300;
    const int32_t W = 3000, H = 200;
    std::vector<uint64_t> m(2 * Count), shift(2 * Count);
    std::vector<int64_t> k(2 * Count);
    std::vector<double> scale(2 * Count), pos(4 * Count);
    std::vector<long double> exact(2 * Count), steps(2 * Count), x(2 * Count);
    std::vector<int32_t> rxy(2 * Count);
    std::vector<uint8_t> outside(Count);
    for (int rep = 0; rep < 20; ++rep) {
      TLxRotation3Walk walk{};
      for (int c = 0; c < 2; ++c) {
        walk.M[c] = m.data() + c * Count;
        walk.K[c] = k.data() + c * Count;
        walk.Shift[c] = shift.data() + c * Count;
        walk.Scale[c] = scale.data() + c * Count;
        walk.Exact[c] = exact.data() + c * Count;
        walk.Step[c] = steps.data() + c * Count;
      }
      walk.Count = Count;
      walk.W = W;
      walk.H = H;
      for (int i = 0; i < 2 * Count; ++i) {
        long double start = (RandomFraction(rng) - 0.25L) * (i < Count ? 4000 : 300), step;
        switch (i % 5) {
          case 0: step = (RandomFraction(rng) - 0.5L) * 0.25L; break;
          case 1: {  // crossing 2048 or 64 one way or the other in a few rows
            const long double edge = i < Count ? 2048 : 64, sign = rng() % 2 ? 1 : -1;
            step = sign * RandomFraction(rng);
            start = edge - sign * 20 * RandomFraction(rng);
            break;
          }
          case 2: {  // half a unit of the start's binade beyond an integer number of units: a tie
            int e;
            std::frexp(start, &e);
            step = std::ldexp(static_cast<long double>(static_cast<int64_t>(rng() % 1000) - 500) + 0.5L, e - 64);
            break;
          }
          case 3: step = std::ldexp(RandomFraction(rng), -70); break;
          default: step = rng() % 2 ? 0.0L : 1.0L - RandomFraction(rng);
        }
        x[i] = start;
        steps[i] = step;
        LxRotation3WalkSet(start, step, m[i], k[i], shift[i], scale[i], exact[i]);
      }
      TLxRotation3HermiteRow row{nullptr, 0, W, H, rxy.data(), rxy.data() + Count, pos.data(), pos.data() + Count,
                                 pos.data() + 2 * Count, pos.data() + 3 * Count, Count, nullptr, nullptr, nullptr};
      for (int v = 0; v < Rows; ++v) {
        rows.WalkRow(walk, row, outside.data());
        for (int i = 0; i < 2 * Count; ++i) {
          const int c = i / Count, p = i % Count;
          const long long r = llrintl(x[i]);
          ASSERT_EQ(rxy[i], r) << rows.Name << ", lane " << i << ", row " << v << ", at " << static_cast<double>(x[i]);
          const long double rest = static_cast<long double>(pos[(2 * c) * Count + p]) + pos[(2 * c + 1) * Count + p];
          ASSERT_EQ(rest, x[i] - r) << rows.Name << ", lane " << i << ", row " << v;
        }
        for (int p = 0; p < Count; ++p)
          ASSERT_EQ(outside[p] != 0, rxy[p] < 0 || rxy[p] >= W || rxy[Count + p] < 0 || rxy[Count + p] >= H);
        for (int i = 0; i < 2 * Count; ++i)
          x[i] += steps[i];
      }
    }
  }
}

// Runs of steps taken at once land where the steps one by one do: across zero and powers of
// two both ways, from a power of two, with ties, steps below the grid and the largest steps
// the binade takes.
TEST(LxRotation3Hermite, WalkAdvanceMatchesSingleSteps)
{
  std::mt19937_64 rng(31);
  const struct
  {
    long double Start, Step;
  } cases[] = {
    {2047.5L, 0.01L},           {2048.5L, -0.01L},         {64.0L, -1.0L / 3},          {64.0L, 1.0L / 3},
    {-3.2L, 0.0625L},           {0.7L, 0.031L},            {1.0L, -std::ldexp(1.0L, -70)}, {1000.0L, 0.0L},
    {1536.25L, std::ldexp(1.0L, -54) * 3},  // half a unit of the grid: ties
    {3.0L, std::ldexp(1.0L, -66)},          // below half a unit: the position stays
    {std::ldexp(1.0L, 62) * 1.5L, std::ldexp(1.0L, 58)},
  };
  for (const auto& c : cases)
    for (int64_t n : {1, 2, 63, 64, 65, 1000}) {
      long double x = c.Start;
      for (int64_t i = 0; i < n; ++i)
        x += c.Step;
      EXPECT_EQ(LxRotation3WalkAdvance(c.Start, c.Step, n), x)
        << static_cast<double>(c.Start) << " by " << static_cast<double>(c.Step) << ", " << n << " steps";
    }
  for (int rep = 0; rep < 2000; ++rep) {
    const long double start = (RandomFraction(rng) - 0.5L) * std::ldexp(1.0L, static_cast<int>(rng() % 14));
    const long double step = (RandomFraction(rng) - 0.5L) * std::ldexp(1.0L, -static_cast<int>(rng() % 12));
    const int64_t n = 1 + static_cast<int64_t>(rng() % 200);
    long double x = start;
    for (int64_t i = 0; i < n; ++i)
      x += step;
    ASSERT_EQ(LxRotation3WalkAdvance(start, step, n), x) << static_cast<double>(start) << " by " << static_cast<double>(step);
  }
}

TEST(LxRotation3Compute, ProgressStepsOncePerColumn)
{
  TImage src(150, 140);
  TLxRotation3Compute r;
  ASSERT_TRUE(r.SetSource(src.Pixels()));
  r.FAngle = Degrees(10);
  int32_t w, h;
  r.OutputSize(w, h);
  TImage out(w, h);
  TCountingProgress progress;
  ASSERT_TRUE(r.Rotate(0, out.Pixels(), &progress));
  EXPECT_EQ(progress.Max, w);
  EXPECT_EQ(progress.Steps, w);
}

// The crop rectangle holds only image pixels and no edge can move outwards over a whole
// line of them; for a square at 45 degrees it is a centred square of about half the area.
TEST(LxRotation3Compute, FindCropRect)
{
  const struct
  {
    int W, H;
    long double Degrees;
  } cases[] = {{100, 100, 45}, {120, 80, 10}, {80, 120, -33}, {64, 48, 3.7L}, {7, 5, 60}};
  for (const auto& c : cases) {
    TImage src(c.W, c.H);
    TLxRotation3Compute r;
    ASSERT_TRUE(r.SetSource(src.Pixels()));
    int w, h;
    Rotate(r, Degrees(c.Degrees), 0, &w, &h);
    const TRect k = r.FCropRect;
    ASSERT_FALSE(k.IsEmpty()) << c.W << "x" << c.H;
    ASSERT_TRUE(k.Left >= 0 && k.Top >= 0 && k.Right <= w && k.Bottom <= h);
    for (int y = k.Top; y < k.Bottom; ++y)
      for (int x = k.Left; x < k.Right; ++x)
        ASSERT_FALSE(r.IsOutside(x, y)) << x << "," << y;
    const auto rowInside = [&](int Y) {
      for (int x = k.Left; x < k.Right; ++x)
        if (r.IsOutside(x, Y))
          return false;
      return true;
    };
    const auto columnInside = [&](int X) {
      for (int y = k.Top; y < k.Bottom; ++y)
        if (r.IsOutside(X, y))
          return false;
      return true;
    };
    EXPECT_FALSE(k.Top > 0 && rowInside(k.Top - 1));
    EXPECT_FALSE(k.Bottom < h && rowInside(k.Bottom));
    EXPECT_FALSE(k.Left > 0 && columnInside(k.Left - 1));
    EXPECT_FALSE(k.Right < w && columnInside(k.Right));
  }

  TImage square(100, 100);
  TLxRotation3Compute r;
  ASSERT_TRUE(r.SetSource(square.Pixels()));
  int w, h;
  Rotate(r, Degrees(45), 0, &w, &h);
  const TRect k = r.FCropRect;
  EXPECT_NEAR(k.Width() * k.Height(), 5000, 300);
  EXPECT_LE(std::abs(k.Width() - k.Height()), 2);
  EXPECT_LE(std::abs((k.Left + k.Right) - w), 2);
  EXPECT_LE(std::abs((k.Top + k.Bottom) - h), 2);
}

TEST(LxRotation3Compute, CropToRect)
{
  TImage src(60, 40);
  FillNoise(src, 3);
  for (bool container : {false, true}) {
    TLxRotation3Compute r;
    ASSERT_TRUE(r.SetSource(src.Pixels()));
    r.FAngle = Degrees(12);
    int32_t w, h;
    r.OutputSize(w, h);
    TImage out(w, h);
    ASSERT_TRUE(r.Rotate(2, out.Pixels()));
    const TRect k = r.FCropRect;
    ASSERT_FALSE(k.IsEmpty());
    TImage expected(k.Width(), k.Height());
    expected.Pixels().CopyRect(0, 0, k, out.Pixels());
    if (container) {
      ASSERT_TRUE(r.CropToRect(out.Bitmap));
    } else {
      ASSERT_TRUE(r.CropToRect(out.Pixels()));
      ASSERT_TRUE(out.Bitmap.ResizeCanvas(k.Width(), k.Height()));  // the caller keeps the top-left
    }
    EXPECT_EQ(Bytes(out.Pixels()), Bytes(expected.Pixels())) << container;
    EXPECT_EQ(r.FWidth, k.Width());
    EXPECT_EQ(r.FHeight, k.Height());
    EXPECT_TRUE(r.FCropRect.IsEmpty());
    for (int y = 0; y < k.Height(); ++y)
      for (int x = 0; x < k.Width(); ++x)
        ASSERT_FALSE(r.IsOutside(x, y));
    // Nothing left to crop.
    EXPECT_FALSE(r.CropToRect(out.Pixels()));
  }
}

// Refusals leave the engine as it was: no source, an unknown filter, a destination of the
// wrong size, and memory the system will not give.
TEST(LxRotation3Compute, RefusalsChangeNothing)
{
  TLxRotation3Compute empty;
  TImage any(4, 4);
  EXPECT_FALSE(empty.Rotate(0, any.Pixels()));
  TLxPixels none;
  EXPECT_FALSE(empty.SetSource(none));
  EXPECT_EQ(empty.Source(), nullptr);

  TImage src(30, 20);
  FillNoise(src, 9);
  TLxRotation3Compute r;
  ASSERT_TRUE(r.SetSource(src.Pixels()));
  int w, h;
  const std::vector<uint8_t> first = Rotate(r, Degrees(8), 0, &w, &h);
  const TRect crop = r.FCropRect;
  const auto unchanged = [&] {
    EXPECT_EQ(r.FWidth, w);
    EXPECT_EQ(r.FHeight, h);
    EXPECT_EQ(r.FCropRect, crop);
    EXPECT_EQ(r.Source()->FWidth, 30);
  };
  r.FAngle = Degrees(30);
  TImage wrong(w, h);
  EXPECT_FALSE(r.Rotate(2, wrong.Pixels()));
  unchanged();
  EXPECT_FALSE(r.Rotate(7, wrong.Pixels()));
  EXPECT_FALSE(r.Rotate(-1, wrong.Pixels()));
  unchanged();

#ifndef LXR_SANITIZED
  // A large turn under an address-space limit just above what the process holds: the work
  // memory is refused before anything changes.
  TImage big(2000, 2000);
  TLxRotation3Compute large;
  ASSERT_TRUE(large.SetSource(big.Pixels()));
  large.FAngle = Degrees(45);
  int32_t bw, bh;
  large.OutputSize(bw, bh);
  TImage bigOut(bw, bh);
  // Large blocks straight from the system, and the free heap handed back, so that the
  // limit below leaves no room for them.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  malloc_trim(0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1)
      pages = 0;
    std::fclose(f);
  }
  ASSERT_GT(pages, 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (1 << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const bool rotated = large.Rotate(2, bigOut.Pixels());
  const bool copied = r.SetSource(big.Pixels());
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_FALSE(rotated);
  EXPECT_EQ(large.FWidth, 0);
  EXPECT_FALSE(copied);
  unchanged();
#endif
}

}  // namespace
