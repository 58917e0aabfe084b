#include "kernels/LxImagePyramid.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// A 24-bit image in a plain vector (the pyramid never owns its source).
struct TImage
{
  std::vector<uint8_t> Bytes;
  TLxPixels Pixels;

  TImage(int W, int H, int Left = 0, int Top = 0)
  {
    const int stride = static_cast<int>(PixelStride(24, W));
    Bytes.assign(static_cast<size_t>(stride) * static_cast<size_t>(H), 0);
    InitPixels(Pixels, TRect(Left, Top, Left + W, Top + H), Bytes.data(), LxPixelFormat24, stride);
  }
  void Set(int X, int Y, uint8_t B, uint8_t G, uint8_t R)
  {
    uint8_t* p = Pixels.PixelPtr(X, Y);
    p[0] = B;
    p[1] = G;
    p[2] = R;
  }
  void SetGrey(int X, int Y, uint8_t V) { Set(X, Y, V, V, V); }
  uint8_t At(int X, int Y, int C = 0) const { return Pixels.PixelPtr(X, Y)[C]; }
  void Fill(uint8_t V) { std::fill(Bytes.begin(), Bytes.end(), V); }
};

TLxScaleMapping Zoom(int Dev, int Log, int OrgX = 0, int OrgY = 0)
{
  TLxScaleMapping m;
  m.DevExtX = m.DevExtY = Dev;
  m.LogExtX = m.LogExtY = Log;
  m.DevOrgX = OrgX;
  m.DevOrgY = OrgY;
  return m;
}

void FillRandom(TImage& Image, unsigned Seed)
{
  std::mt19937 rng(Seed);
  for (uint8_t& b : Image.Bytes)
    b = static_cast<uint8_t>(rng());
}

}  // namespace

// Each level pixel is the rounded mean of the 2 x 2 block below it, or of the part of the
// block inside the image at the right and bottom edges.
TEST(LxImagePyramid, LevelsAverageTwoByTwoBlocksAndTheirEdges)
{
  TImage src(3, 3);
  const uint8_t v[3][3] = {{0, 10, 20}, {30, 40, 50}, {60, 70, 80}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      src.Set(x, y, v[y][x], static_cast<uint8_t>(v[y][x] + 1), static_cast<uint8_t>(v[y][x] + 2));
  TLxImagePyramid p;
  ASSERT_TRUE(p.SetSource(src.Pixels));
  EXPECT_EQ(p.LevelCount(), 3);  // 3x3, 2x2, 1x1
  const TLxPixels* l1 = p.GetLevel(1, TRect(0, 0, 2, 2));
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(l1->GetBounds(), TRect(0, 0, 2, 2));
  // (0+10+30+40+2)/4, (20+50+1)/2, (60+70+1)/2, 80 - and one more in every channel.
  const uint8_t expected1[2][2] = {{20, 35}, {65, 80}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(l1->PixelPtr(x, y)[c], expected1[y][x] + c) << x << "," << y << " channel " << c;
  const TLxPixels* l2 = p.GetLevel(2, TRect(0, 0, 1, 1));
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(l2->PixelPtr(0, 0)[0], 50);  // (20+35+65+80+2)/4
  EXPECT_EQ(p.GetLevel(3, TRect(0, 0, 1, 1)), nullptr);
}

TEST(LxImagePyramid, RefusesSourcesItCannotPaint)
{
  TImage offset(4, 4, 2, 2);
  TLxImagePyramid p;
  EXPECT_FALSE(p.SetSource(offset.Pixels));
  EXPECT_FALSE(p.HasSource());
  TLxPixels empty;
  EXPECT_FALSE(p.SetSource(empty));
  TImage fine(4, 4);
  TLxPixels wrongFormat = fine.Pixels;
  wrongFormat.FPixelFormat = LxPixelFormat32;
  EXPECT_FALSE(p.SetSource(wrongFormat));
  TImage dest(4, 4);
  EXPECT_FALSE(p.Paint(dest.Pixels, TRect(0, 0, 4, 4), Zoom(1, 1)));
  ASSERT_TRUE(p.SetSource(fine.Pixels));
  EXPECT_FALSE(p.Paint(dest.Pixels, TRect(0, 0, 4, 4), Zoom(0, 1)));
}

// Device rectangle and enlargement follow the map mode's floor rule:
// device = floor(logical * Dev / Log) + Org, and device x shows floor((x - Org) * Log / Dev).
TEST(LxImagePyramid, EnlargementShowsWholeSourcePixelsWhereTheMapModePutsThem)
{
  TImage src(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      src.SetGrey(x, y, static_cast<uint8_t>(10 * x + 100 * (y % 2) + 1));
  TLxImagePyramid p;
  ASSERT_TRUE(p.SetSource(src.Pixels));
  const TLxScaleMapping m = Zoom(3, 1, -2, -1);
  EXPECT_EQ(p.DeviceRect(m), TRect(-2, -1, 10, 11));
  TImage dest(12, 12);
  dest.Fill(7);
  ASSERT_TRUE(p.Paint(dest.Pixels, TRect(0, 0, 12, 12), m));
  struct Case { int X, Y, SourceX, SourceY; };
  const Case cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {3, 1, 1, 0}, {3, 2, 1, 1}, {9, 10, 3, 3}, {4, 5, 2, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(dest.At(c.X, c.Y), src.At(c.SourceX, c.SourceY)) << c.X << "," << c.Y;
  // Outside the image's device rectangle nothing is written.
  EXPECT_EQ(dest.At(10, 3), 7);
  EXPECT_EQ(dest.At(3, 11), 7);
}

TEST(LxImagePyramid, OneToOneCopiesOnlyTheClipInsideTheImage)
{
  TImage src(50, 40);
  FillRandom(src, 1);
  TLxImagePyramid p;
  ASSERT_TRUE(p.SetSource(src.Pixels));
  TImage dest(80, 60, 10, 5);  // a surface with its own origin, as the view's
  dest.Fill(3);
  const TLxScaleMapping m = Zoom(1, 1, 20, 15);
  ASSERT_TRUE(p.Paint(dest.Pixels, TRect(0, 0, 65, 50), m));
  for (int y = 5; y < 65; ++y)
    for (int x = 10; x < 90; ++x) {
      const bool inside = x >= 20 && x < 65 && y >= 15 && y < 50;
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(dest.At(x, y, c), inside ? src.At(x - 20, y - 15, c) : 3) << x << "," << y;
    }
}

// Reductions are area averages: a flat colour stays exact, a fine pattern turns to its mean
// instead of aliasing, and a ramp stays within the rounding of the exact area means.
TEST(LxImagePyramid, FlatColourStaysExactAtEveryZoom)
{
  TImage src(301, 203);
  for (int y = 0; y < 203; ++y)
    for (int x = 0; x < 301; ++x)
      src.Set(x, y, 17, 130, 250);
  TLxImagePyramid p;
  ASSERT_TRUE(p.SetSource(src.Pixels));
  const int zooms[][2] = {{1, 2}, {1, 3}, {2, 5}, {7, 20}, {1, 8}, {3, 100}, {1, 203}, {3, 2}, {1, 1}};
  for (const auto& z : zooms) {
    const TLxScaleMapping m = Zoom(z[0], z[1]);
    const TRect r = p.DeviceRect(m);
    TImage dest(r.Right, r.Bottom);
    ASSERT_TRUE(p.Paint(dest.Pixels, r, m));
    for (int y = 0; y < r.Bottom; ++y)
      for (int x = 0; x < r.Right; ++x) {
        ASSERT_EQ(dest.At(x, y, 0), 17) << z[0] << "/" << z[1] << " at " << x << "," << y;
        ASSERT_EQ(dest.At(x, y, 1), 130);
        ASSERT_EQ(dest.At(x, y, 2), 250);
      }
  }
}

TEST(LxImagePyramid, ReducedCheckerboardIsGreyNotAliased)
{
  TImage src(90, 90);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 90; ++x)
      src.SetGrey(x, y, (x + y) % 2 ? 255 : 0);
  TLxImagePyramid p;
  ASSERT_TRUE(p.SetSource(src.Pixels));
  for (const auto& z : {std::pair{1, 3}, std::pair{2, 7}, std::pair{1, 5}}) {
    const TLxScaleMapping m = Zoom(z.first, z.second);
    const TRect r = p.DeviceRect(m);
    TImage dest(r.Right, r.Bottom);
    ASSERT_TRUE(p.Paint(dest.Pixels, r, m));
    for (int y = 0; y < r.Bottom; ++y)
      for (int x = 0; x < r.Right; ++x)
        ASSERT_NEAR(dest.At(x, y), 127.5, 16.0) << z.first << "/" << z.second << " at " << x << "," << y;
  }
}

TEST(LxImagePyramid, ReducedRampFollowsExactAreaMeans)
{
  const int w = 1000;
  TImage src(w, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < w; ++x)
      src.SetGrey(x, y, static_cast<uint8_t>(x / 4));
  TLxImagePyramid p;
  ASSERT_TRUE(p.SetSource(src.Pixels));
  // Mean of the ramp over the source interval [A, B): every pixel by the length it shares.
  const auto exactMean = [](double A, double B) {
    double sum = 0;
    for (int i = static_cast<int>(std::floor(A)); i < static_cast<int>(std::ceil(B)); ++i)
      sum += (std::min(B, i + 1.0) - std::max(A, double(i))) * (i / 4);
    return sum / (B - A);
  };
  for (const auto& z : {std::pair{1, 2}, std::pair{1, 3}, std::pair{2, 5}, std::pair{1, 4}, std::pair{3, 19}}) {
    const TLxScaleMapping m = Zoom(z.first, z.second);
    const TRect r = p.DeviceRect(m);
    TImage dest(r.Right, r.Bottom);
    ASSERT_TRUE(p.Paint(dest.Pixels, r, m));
    const double scale = double(z.second) / z.first;
    for (int x = 0; x < r.Right; ++x)
      ASSERT_NEAR(dest.At(x, 0), exactMean(x * scale, (x + 1) * scale), 1.6) << z.first << "/" << z.second << " x " << x;
  }
}

// The reduced copies are refreshed exactly where the source was reported changed.
TEST(LxImagePyramid, InvalidateRefreshesOnlyTheChangedRectangle)
{
  TImage src(512, 384);
  FillRandom(src, 7);
  TLxImagePyramid p;
  ASSERT_TRUE(p.SetSource(src.Pixels));
  const TLxScaleMapping half = Zoom(1, 2);
  TImage before(256, 192), stale(256, 192), after(256, 192);
  ASSERT_TRUE(p.Paint(before.Pixels, TRect(0, 0, 256, 192), half));
  for (int y = 100; y < 140; ++y)
    for (int x = 300; x < 330; ++x)
      src.Set(x, y, 255, 255, 255);
  ASSERT_TRUE(p.Paint(stale.Pixels, TRect(0, 0, 256, 192), half));
  EXPECT_EQ(stale.Bytes, before.Bytes);  // served from the cached level
  p.Invalidate(TRect(300, 100, 330, 140));
  ASSERT_TRUE(p.Paint(after.Pixels, TRect(0, 0, 256, 192), half));
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) {
      const bool changed = x >= 150 && x < 165 && y >= 50 && y < 70;
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(after.At(x, y, c), changed ? 255 : before.At(x, y, c)) << x << "," << y;
    }
  // The same memory again keeps the levels; new memory drops them.
  EXPECT_TRUE(p.SetSource(src.Pixels));
  EXPECT_GT(p.MemoryUsed(), 0u);
  TImage other(512, 384);
  EXPECT_TRUE(p.SetSource(other.Pixels));
  EXPECT_EQ(p.MemoryUsed(), 0u);
}

TEST(LxImagePyramid, LevelChoiceKeepsAtLeastOneLevelPixelPerDevicePixel)
{
  TImage src(6000, 4);
  TLxImagePyramid p;
  ASSERT_TRUE(p.SetSource(src.Pixels));
  struct Case { int Dev, Log, Level; };
  // Height 4 allows levels 0 to 2 only on that axis; levels exist while either side exceeds 1.
  const Case cases[] = {{1, 1, 0}, {2, 1, 0}, {2, 3, 0}, {1, 2, 1}, {1, 3, 1}, {27, 100, 1}, {1, 4, 2}, {1, 7, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(p.LevelFor(Zoom(c.Dev, c.Log)), c.Level) << c.Dev << "/" << c.Log;
}

TEST(LxImagePyramid, ResultDoesNotDependOnThreadCount)
{
  TImage src(1700, 1100);
  FillRandom(src, 11);
  const TLxScaleMapping m = Zoom(7, 20, -13, 5);
  const auto paintWith = [&](int Threads) {
    omp_set_num_threads(Threads);
    TLxImagePyramid p;
    EXPECT_TRUE(p.SetSource(src.Pixels));
    TImage dest(640, 400);
    EXPECT_TRUE(p.Paint(dest.Pixels, TRect(0, 0, 640, 400), m));
    return dest.Bytes;
  };
  const int threads = omp_get_max_threads();
  const std::vector<uint8_t> one = paintWith(1);
  const std::vector<uint8_t> four = paintWith(4);
  omp_set_num_threads(threads);
  EXPECT_EQ(one, four);
}

// The copy kept at the current zoom gives the bytes a direct reduction gives, wherever the
// view is scrolled, and follows changed rectangles.
TEST(LxImagePyramid, ZoomCopyMatchesDirectReductionAndFollowsChanges)
{
  TImage src(1300, 900);
  FillRandom(src, 5);
  TLxImagePyramid cached, direct;
  direct.SetUseZoomCache(false);
  ASSERT_TRUE(cached.SetSource(src.Pixels));
  ASSERT_TRUE(direct.SetSource(src.Pixels));
  const auto compare = [&](int OrgX, int OrgY) {
    TLxScaleMapping m = Zoom(7, 20, OrgX, OrgY);
    m.LogOrgX = 3;  // a logical origin that is not on the level grid
    TImage a(300, 200), b(300, 200);
    EXPECT_TRUE(cached.Paint(a.Pixels, TRect(0, 0, 300, 200), m));
    EXPECT_TRUE(direct.Paint(b.Pixels, TRect(0, 0, 300, 200), m));
    EXPECT_EQ(a.Bytes, b.Bytes) << "origin " << OrgX << "," << OrgY;
  };
  compare(0, 0);
  compare(-37, -11);
  compare(-150, -115);
  EXPECT_GT(cached.MemoryUsed(), direct.MemoryUsed());
  for (int y = 300; y < 340; ++y)
    for (int x = 500; x < 533; ++x)
      src.Set(x, y, 0, 255, 0);
  cached.Invalidate(TRect(500, 300, 533, 340));
  direct.Invalidate(TRect(500, 300, 533, 340));
  compare(-37, -11);
  compare(-150, -115);
}
