/*
 * Tests TLxLTBitmap sizing and clearing, quarter turns, mirror and flip, cropping, canvas and
 * resampled resizing, copying, and handing pixels to a device context. The helpers fill an image
 * either with a per-position code (Code, MakeCoded) so any pixel can be checked against where it
 * came from, or with letters in the first byte (MakeLetters, Rows) so small results read as rows
 * of text. SameBytes compares images row by row. Some tests change the global kernel path and the
 * OpenMP thread count, and they restore both at the end.
 */
#include "kernels/LxLTBitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using Px = std::array<uint8_t, 3>;

Px At(const TLxLTBitmap& B, int x, int y)
{
  // Reads three bytes, so it assumes a 24-bit layout and a bitmap whose pixels exist; on an empty
  // bitmap GetPixels is null.
  const uint8_t* p = B.GetPixels()->PixelPtr(x, y);
  return {p[0], p[1], p[2]};
}

void Set(TLxLTBitmap& B, int x, int y, Px c)
{
  // Writes exactly three bytes, so it is only meaningful for 24-bit pixels.
  std::memcpy(B.GetPixels()->PixelPtr(x, y), c.data(), 3);
}

Px Code(int x, int y)
{
  // Each channel is derived from the coordinates and wraps modulo 256 through uint8_t; for example
  // (2,3) gives {7, 17, 14 ^ 33 = 47}.
  return {uint8_t(x * 3 + 1), uint8_t(y * 5 + 2), uint8_t((x * 7) ^ (y * 11))};
}

void MakeCoded(TLxLTBitmap& B, int W, int H)
{
  // ASSERT_TRUE in a void helper only returns from the helper, so the calling test goes on even if
  // sizing failed.
  ASSERT_TRUE(B.SetSize(W, H));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      Set(B, x, y, Code(x, y));
}

// Letter grid: 'A'.. as blue values, so expectations read as rows of letters.
std::vector<std::string> Rows(const TLxLTBitmap& B)
{
  std::vector<std::string> rows;
  for (int y = 0; y < B.GetHeight(); ++y) {
    std::string r;
    for (int x = 0; x < B.GetWidth(); ++x)
      r += static_cast<char>(At(B, x, y)[0]);
    rows.push_back(r);
  }
  return rows;
}

void MakeLetters(TLxLTBitmap& B, const std::vector<std::string>& Rows)
{
  // The width comes from the first row, so Rows must be non-empty and every row must have that
  // length.
  ASSERT_TRUE(B.SetSize(int(Rows[0].size()), int(Rows.size())));
  for (int y = 0; y < int(Rows.size()); ++y)
    for (int x = 0; x < int(Rows[0].size()); ++x)
      Set(B, x, y, Px{uint8_t(Rows[y][x]), uint8_t(x), uint8_t(y)});
}

bool SameBytes(const TLxLTBitmap& A, const TLxLTBitmap& B)
{
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight())
    return false;
  for (int y = 0; y < A.GetHeight(); ++y)
    if (std::memcmp(A.GetPixels()->PixelPtr(0, y), B.GetPixels()->PixelPtr(0, y), size_t(A.GetWidth()) * 3) != 0)
      return false;
  return true;
}

}  // namespace

TEST(LxLTBitmap, NewAndClearedBitmapsAreEmpty)
{
  TLxLTBitmap b;
  EXPECT_EQ(b.GetPixels(), nullptr);
  EXPECT_EQ(b.GetWidth(), 0);
  ASSERT_TRUE(b.SetSize(5, 3));
  EXPECT_EQ(b.GetBoundsRect(), TRect(0, 0, 5, 3));
  // The expected 16 is 5 × 3 = 15 bytes of pixels padded to a four-byte multiple.
  EXPECT_EQ(b.GetPixels()->FStride, 16);
  EXPECT_EQ(b.GetPixels()->FPixelFormat, LxPixelFormat24);
  EXPECT_EQ(At(b, 4, 2), (Px{0, 0, 0}));
  b.Clear();
  EXPECT_EQ(b.GetPixels(), nullptr);
  EXPECT_EQ(b.GetWidth(), 0);
  EXPECT_EQ(b.GetHeight(), 0);
}

TEST(LxLTBitmap, SetSizeFailuresLeaveTheBitmapEmpty)
{
  struct Case { int W, H; uint32_t Format; };
  // The cases are zero width, zero height, a negative width, pixel format 0, and a size too large
  // to allocate.
  for (const Case& c : {Case{0, 0, LxPixelFormat24}, Case{0, 5, LxPixelFormat24}, Case{-3, 4, LxPixelFormat24},
                        Case{4, 4, 0}, Case{2000000000, 2000000000, LxPixelFormat24}}) {
    TLxLTBitmap b;
    // Starting from a valid image shows that a failed SetSize also discards the old one.
    ASSERT_TRUE(b.SetSize(4, 4));
    EXPECT_FALSE(b.SetSize(c.W, c.H, c.Format)) << c.W << "x" << c.H;
    EXPECT_EQ(b.GetPixels(), nullptr);
    EXPECT_EQ(b.GetWidth(), 0);
    EXPECT_EQ(b.GetHeight(), 0);
  }
}

TEST(LxLTBitmap, RotationsOfTheThreeByTwoExample)
{
  struct Case { const char* Name; bool (TLxLTBitmap::*Op)(); std::vector<std::string> Want; };
  // For the 3×2 image "ABC"/"DEF", a quarter turn yields 2 wide by 3 tall; for example, RotateLeft
  // puts C and F on the top row.
  const Case cases[] = {
    {"RotateLeft", &TLxLTBitmap::RotateLeft, {"CF", "BE", "AD"}},
    {"RotateRight", &TLxLTBitmap::RotateRight, {"DA", "EB", "FC"}},
    {"MirrorHorizontal", &TLxLTBitmap::MirrorHorizontal, {"CBA", "FED"}},
    {"FlipVertical", &TLxLTBitmap::FlipVertical, {"DEF", "ABC"}},
  };
  for (const Case& c : cases) {
    TLxLTBitmap b;
    MakeLetters(b, {"ABC", "DEF"});
    ASSERT_TRUE((b.*c.Op)()) << c.Name;
    EXPECT_EQ(Rows(b), c.Want) << c.Name;
    // Whole pixels move, not only the blue byte.
    const uint8_t* p = b.GetPixels()->PixelPtr(0, 0);
    const char first = c.Want[0][0];
    // The letter's index gives its source position; for example 'F' is index 5, so ox = 2 and oy =
    // 1.
    const int ox = (first - 'A') % 3, oy = (first - 'A') / 3;
    EXPECT_EQ(p[1], ox) << c.Name;
    EXPECT_EQ(p[2], oy) << c.Name;
  }
}

TEST(LxLTBitmap, InversesRestoreTheImage)
{
  // Odd sizes across tile borders of the quarter turns.
  struct Case { const char* Name; std::vector<bool (TLxLTBitmap::*)()> Ops; };
  const Case cases[] = {
    {"four left turns", {&TLxLTBitmap::RotateLeft, &TLxLTBitmap::RotateLeft, &TLxLTBitmap::RotateLeft, &TLxLTBitmap::RotateLeft}},
    {"four right turns", {&TLxLTBitmap::RotateRight, &TLxLTBitmap::RotateRight, &TLxLTBitmap::RotateRight, &TLxLTBitmap::RotateRight}},
    {"left then right", {&TLxLTBitmap::RotateLeft, &TLxLTBitmap::RotateRight}},
    {"two mirrors", {&TLxLTBitmap::MirrorHorizontal, &TLxLTBitmap::MirrorHorizontal}},
    {"two flips", {&TLxLTBitmap::FlipVertical, &TLxLTBitmap::FlipVertical}},
    {"two right turns = mirror + flip", {&TLxLTBitmap::RotateRight, &TLxLTBitmap::RotateRight, &TLxLTBitmap::MirrorHorizontal, &TLxLTBitmap::FlipVertical}},
  };
  // 131 wide has row padding; 132 has none, so the last row ends where the memory ends.
  for (const auto& [w, h] : {std::pair{131, 70}, std::pair{132, 68}, std::pair{1, 9}, std::pair{8, 1}})
    for (const Case& c : cases) {
      TLxLTBitmap b, original;
      MakeCoded(b, w, h);
      // The original is built separately rather than cloned, so the comparison does not depend on
      // Clone.
      MakeCoded(original, w, h);
      for (auto op : c.Ops)
        ASSERT_TRUE((b.*op)()) << c.Name;
      EXPECT_TRUE(SameBytes(b, original)) << c.Name << " " << w << "x" << h;
    }
}

// RotateRight must send source (x, y) to (h − 1 − y, x); for example, with h = 67, (0, 0) goes to
// (66, 0).
TEST(LxLTBitmap, RotateRightMapsEveryPixel)
{
  // Several tiles, ragged at both edges; with and without row padding.
  for (const auto& [w, h] : {std::pair{150, 67}, std::pair{152, 68}}) {
    TLxLTBitmap b;
    MakeCoded(b, w, h);
    ASSERT_TRUE(b.RotateRight());
    ASSERT_EQ(b.GetWidth(), h);
    ASSERT_EQ(b.GetHeight(), w);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(At(b, h - 1 - y, x), Code(x, y)) << x << "," << y;
  }
}

TEST(LxLTBitmap, CropKeepsTheIntersection)
{
  TLxLTBitmap b;
  MakeCoded(b, 10, 8);
  // The rectangle clipped to the 10×8 bounds spans x 7..10 and y 0..2, leaving a 3×2 image whose
  // origin was (7, 0).
  ASSERT_TRUE(b.Crop(TRect(7, -3, 20, 2)));
  EXPECT_EQ(b.GetBoundsRect(), TRect(0, 0, 3, 2));
  EXPECT_EQ(At(b, 0, 0), Code(7, 0));
  EXPECT_EQ(At(b, 2, 1), Code(9, 1));

  TLxLTBitmap c;
  MakeCoded(c, 10, 8);
  TLxLTPixels* before = c.GetPixels();
  // Both rectangles miss the image entirely, so Crop fails and leaves the same pixel object with
  // its contents.
  EXPECT_FALSE(c.Crop(TRect(10, 0, 15, 8)));
  EXPECT_FALSE(c.Crop(TRect(-5, -5, -1, -1)));
  EXPECT_EQ(c.GetPixels(), before);
  EXPECT_EQ(c.GetBoundsRect(), TRect(0, 0, 10, 8));
  EXPECT_EQ(At(c, 9, 7), Code(9, 7));
}

TEST(LxLTBitmap, ResizeCanvasBothWays)
{
  struct Case { int W, H; };
  // The cases grow both sides, shrink both, widen while shortening, and narrow while heightening;
  // uncovered areas must read as zero.
  for (const Case& c : {Case{9, 6}, Case{3, 2}, Case{7, 2}, Case{4, 5}}) {
    TLxLTBitmap b;
    MakeCoded(b, 5, 4);
    ASSERT_TRUE(b.ResizeCanvas(c.W, c.H));
    ASSERT_EQ(b.GetBoundsRect(), TRect(0, 0, c.W, c.H));
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x)
        EXPECT_EQ(At(b, x, y), (x < 5 && y < 4) ? Code(x, y) : (Px{0, 0, 0})) << c.W << "x" << c.H << " " << x << "," << y;
  }
}

TEST(LxLTBitmap, ResizeToTheSameSizeIsTheIdentity)
{
  TLxLTBitmap b, original;
  MakeCoded(b, 37, 21);
  MakeCoded(original, 37, 21);
  // A resample to the current size must leave every byte unchanged.
  ASSERT_TRUE(b.Resize(37, 21));
  EXPECT_TRUE(SameBytes(b, original));
}

TEST(LxLTBitmap, ResizeFollowsTheDraftSwitch)
{
  // 40 -> 4 pixels of alternating 0 and 200 with the pixel's index in green: draft takes
  // source 10i + 4, Lanczos averages the stripes to about 100.
  TLxLTBitmap b;
  ASSERT_TRUE(b.SetSize(40, 1));
  // At a ratio of 10 the draft pick 10i + 4 is always even, so its first byte is 0 and its green
  // byte is 10i + 4.
  for (int x = 0; x < 40; ++x)
    Set(b, x, 0, Px{uint8_t(x % 2 ? 200 : 0), uint8_t(x), 0});
  // Cloned before the draft resize, so the Lanczos resize works from the same stripes.
  std::unique_ptr<TLxLTBitmap> lanczos = b.Clone();
  ASSERT_TRUE(lanczos);
  const bool ok = b.Resize(4, 1, TLxResampling::Draft);
  ASSERT_TRUE(ok);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(At(b, i, 0), (Px{0, uint8_t(10 * i + 4), 0})) << i;
  // The draft kernel has no weights; asked to enlarge, it repeats the nearest pixels.
  TLxLTBitmap small;
  ASSERT_TRUE(small.SetSize(2, 1));
  Set(small, 0, 0, Px{10, 20, 30});
  Set(small, 1, 0, Px{40, 50, 60});
  // Enlarging from 2 to 4 doubles each source pixel in place.
  const bool up = small.Resize(4, 1, TLxResampling::Draft);
  ASSERT_TRUE(up);
  EXPECT_EQ(At(small, 0, 0), (Px{10, 20, 30}));
  EXPECT_EQ(At(small, 1, 0), (Px{10, 20, 30}));
  EXPECT_EQ(At(small, 2, 0), (Px{40, 50, 60}));
  EXPECT_EQ(At(small, 3, 0), (Px{40, 50, 60}));

  ASSERT_TRUE(lanczos->Resize(4, 1));
  for (int i = 0; i < 4; ++i) {
    // The band 80..120 brackets the stripe average of 100.
    EXPECT_GT(At(*lanczos, i, 0)[0], 80) << i;
    EXPECT_LT(At(*lanczos, i, 0)[0], 120) << i;
  }
}

TEST(LxLTBitmap, CloneAssignAndCopyToAreIndependentCopies)
{
  TLxLTBitmap b;
  MakeCoded(b, 6, 5);
  std::unique_ptr<TLxLTBitmap> c = b.Clone();
  ASSERT_TRUE(c);
  EXPECT_TRUE(SameBytes(b, *c));
  // Distinct buffers show that Clone copies the pixels instead of sharing them.
  EXPECT_NE(c->GetPixels()->FBits, b.GetPixels()->FBits);

  TLxPixelBuffer buf;
  ASSERT_TRUE(b.CopyTo(buf));
  EXPECT_EQ(buf.GetBounds(), TRect(0, 0, 6, 5));
  EXPECT_EQ(buf.FPixelFormat, LxPixelFormat24);
  EXPECT_EQ(std::memcmp(buf.PixelPtr(5, 4), b.GetPixels()->PixelPtr(5, 4), 3), 0);

  TLxLTBitmap a;
  ASSERT_TRUE(a.Assign(buf));
  EXPECT_TRUE(SameBytes(a, b));
  // Assigning a bitmap its own pixels keeps them.
  ASSERT_TRUE(a.Assign(*a.GetPixels()));
  EXPECT_TRUE(SameBytes(a, b));

  TLxLTBitmap empty;
  std::unique_ptr<TLxLTBitmap> e = empty.Clone();
  ASSERT_TRUE(e);
  // Cloning an empty bitmap succeeds and yields another empty one.
  EXPECT_EQ(e->GetPixels(), nullptr);
}

TEST(LxLTBitmap, FailedReplacementKeepsTheOldImage)
{
  // Impossible sizes make the allocation fail; each operation returns false and the old
  // image, its pixel object and its bytes stay.
  struct Case { const char* Name; bool (*Op)(TLxLTBitmap&); };
  const Case cases[] = {
    {"Resize", [](TLxLTBitmap& b) { return b.Resize(2000000000, 2000000000); }},
    {"ResizeCanvas", [](TLxLTBitmap& b) { return b.ResizeCanvas(2000000000, 1000000000); }},
    {"Resize to zero", [](TLxLTBitmap& b) { return b.Resize(0, 5); }},
    {"ResizeCanvas to zero", [](TLxLTBitmap& b) { return b.ResizeCanvas(5, 0); }},
  };
  for (const Case& c : cases) {
    TLxLTBitmap b, original;
    MakeCoded(b, 8, 6);
    MakeCoded(original, 8, 6);
    // The pixel pointer is saved to show that a failed operation keeps the old pixel object, not
    // just equal bytes.
    TLxLTPixels* before = b.GetPixels();
    EXPECT_FALSE(c.Op(b)) << c.Name;
    EXPECT_EQ(b.GetPixels(), before) << c.Name;
    EXPECT_TRUE(SameBytes(b, original)) << c.Name;
  }
  // Pixel rearrangements are 24-bit only.
  TLxLTBitmap wide;
  // In the 32-bit format a width of 2 gives an 8-byte stride, which the check after ResizeCanvas
  // confirms is kept.
  ASSERT_TRUE(wide.SetSize(4, 4, LxPixelFormat32));
  EXPECT_FALSE(wide.RotateLeft());
  EXPECT_FALSE(wide.MirrorHorizontal());
  EXPECT_FALSE(wide.FlipVertical());
  EXPECT_FALSE(wide.Resize(2, 2));
  EXPECT_TRUE(wide.ResizeCanvas(2, 2));  // a plain copy works in any format
  EXPECT_EQ(wide.GetPixels()->FStride, 8);
}

TEST(LxLTBitmap, EveryPathAndThreadCountGiveTheSameBytes)
{
  struct Case { const char* Name; bool (*Op)(TLxLTBitmap&); };
  const Case cases[] = {
    {"RotateLeft", [](TLxLTBitmap& b) { return b.RotateLeft(); }},
    {"RotateRight", [](TLxLTBitmap& b) { return b.RotateRight(); }},
    {"MirrorHorizontal", [](TLxLTBitmap& b) { return b.MirrorHorizontal(); }},
    {"FlipVertical", [](TLxLTBitmap& b) { return b.FlipVertical(); }},
    {"Resize down", [](TLxLTBitmap& b) { return b.Resize(211, 97); }},
    {"Resize up", [](TLxLTBitmap& b) { return b.Resize(1207, 803); }},
  };
  // A path is kept only if setting it took effect, so unsupported instruction sets are skipped.
  std::vector<TLxKernelPath> paths;
  for (TLxKernelPath p : {TLxKernelPath::Portable, TLxKernelPath::Avx2, TLxKernelPath::Avx512}) {
    LxSetKernelPath(p);
    if (LxKernelPath() == p)
      paths.push_back(p);
  }
#ifdef _OPENMP
  const int saved = omp_get_max_threads();
#endif
  for (const Case& c : cases) {
    TLxLTBitmap reference;
    MakeCoded(reference, 517, 389);
    // The reference always comes from the portable path on one thread, and every other path and
    // thread count must match it byte for byte.
    LxSetKernelPath(TLxKernelPath::Portable);
#ifdef _OPENMP
    omp_set_num_threads(1);
#endif
    ASSERT_TRUE(c.Op(reference));
    for (TLxKernelPath path : paths)
      for (int threads : {1, 4}) {
        LxSetKernelPath(path);
#ifdef _OPENMP
        omp_set_num_threads(threads);
#endif
        TLxLTBitmap b;
        MakeCoded(b, 517, 389);
        ASSERT_TRUE(c.Op(b));
        EXPECT_TRUE(SameBytes(b, reference)) << c.Name << " path " << int(path) << " threads " << threads;
      }
  }
#ifdef _OPENMP
  omp_set_num_threads(saved);
#endif
  // Restores the defaults so later tests do not inherit a forced path.
  LxSetKernelPath(TLxKernelPath::Auto);
}

TEST(LxLTBitmap, DrawAndPrintGoToTheDeviceContext)
{
  class TRecorder : public TLxDeviceContext
  {
  public:
    // Records what it was given and reports success, so the test can check the arguments Draw
    // passed through.
    bool PaintPixels(const TLxPixels& P, const TRect& S, const TRect& D, const TRect& C) override
    {
      Bits = P.FBits; Source = S; Dest = D; Clip = C;
      return true;
    }
    bool PrintPixels(const TLxPixels& P, const TRect& R) override
    {
      Bits = P.FBits; Dest = R;
      // Returns false so the test can check that Print passes the device's failure on to its
      // caller.
      return false;
    }
    uint8_t* Bits = nullptr;
    TRect Source, Dest, Clip;
  } dc;
  TLxLTBitmap b;
  // With no pixels, Draw fails before anything reaches the device.
  EXPECT_FALSE(b.Draw(&dc, TRect(0, 0, 1, 1), TRect(0, 0, 1, 1), TRect(0, 0, 1, 1)));  // empty
  ASSERT_TRUE(b.SetSize(4, 4));
  EXPECT_TRUE(b.Draw(&dc, TRect(10, 10, 18, 18), TRect(0, 0, 4, 4), TRect(0, 0, 100, 100)));
  EXPECT_EQ(dc.Bits, b.GetPixels()->FBits);  // the image's own memory, no copy
  EXPECT_EQ(dc.Dest, TRect(10, 10, 18, 18));
  EXPECT_EQ(dc.Source, TRect(0, 0, 4, 4));
  EXPECT_FALSE(b.Print(&dc, TRect(0, 0, 40, 40)));  // the device's failure is reported
  // A null device context also fails.
  EXPECT_FALSE(b.Draw(nullptr, TRect(), TRect(), TRect()));
}
