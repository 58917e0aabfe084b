// MulDiv and the keep-proportions rule that the Resize tool and halvora-cli share.
#include "kernels/LxMath.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(LxMulDiv, RoundsHalvesAwayFromZeroAndRefusesAZeroDivisor)
{
  struct TCase
  {
    int64_t Number, Numerator, Denominator, Expected;
  };
  const TCase Cases[] = {
    {1000, 1, 8, 125}, {1000, 1, 16, 63}, {-1000, 1, 16, -63}, {1000, 2, 3, 667},
    {5, 1, 2, 3},      {-5, 1, 2, -3},    {5, 1, -2, -3},      {-5, -1, 2, 3},
    {7, 1, -2, -4},    {2, 1, 3, 1},      {1, 1, 3, 0},        {-1, 1, 3, 0},
    {0, 5, -3, 0},     {1000, 1, 0, -1},  {0, 0, 0, -1},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(LxMulDiv64(C.Number, C.Numerator, C.Denominator), C.Expected)
        << C.Number << " * " << C.Numerator << " / " << C.Denominator;
    EXPECT_EQ(LxMulDiv(int32_t(C.Number), int32_t(C.Numerator), int32_t(C.Denominator)), C.Expected)
        << C.Number << " * " << C.Numerator << " / " << C.Denominator;
  }
  // The product takes 64 bits; only the 32-bit form refuses a quotient beyond its range.
  EXPECT_EQ(LxMulDiv64(65536, 65536, 1), int64_t(1) << 32);
  EXPECT_EQ(LxMulDiv(65536, 65536, 1), -1);
  EXPECT_EQ(LxMulDiv(INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX);
  EXPECT_EQ(LxMulDiv(INT32_MIN, 3, 3), INT32_MIN);
  EXPECT_EQ(LxMulDiv64(INT32_MAX, INT32_MAX, -2), -2305843007066210305);
}

// The rounding the program has always used: (2|a*b| + |c|) / (2|c|) with the sign of a*b/c.
TEST(LxMulDiv, MatchesHalfAdjustedDivisionOverASweep)
{
  for (int64_t a = -40; a <= 40; ++a)
    for (int64_t b = -13; b <= 13; b += 2)
      for (int64_t c = -17; c <= 17; ++c) {
        if (c == 0)
          continue;
        const int64_t p = a * b;
        const uint64_t up = p < 0 ? uint64_t(-p) : uint64_t(p);
        const uint64_t uc = c < 0 ? uint64_t(-c) : uint64_t(c);
        const int64_t q = int64_t((2 * up + uc) / (2 * uc));
        const int64_t expected = (p < 0) != (c < 0) ? -q : q;
        ASSERT_EQ(LxMulDiv64(a, b, c), expected) << a << " * " << b << " / " << c;
        ASSERT_EQ(LxMulDiv(int32_t(a), int32_t(b), int32_t(c)), expected) << a << " * " << b << " / " << c;
      }
}

TEST(LxKeepProportions, OneSideOrABox)
{
  struct TCase
  {
    const char* Name;
    int64_t Width, Height, NewWidth, NewHeight;  // 0: not given
    int64_t ExpectedWidth, ExpectedHeight;
  };
  const TCase Cases[] = {
    {"width given", 400, 300, 200, 0, 200, 150},
    {"height given", 400, 300, 0, 100, 133, 100},
    {"box: the height shrinks", 400, 300, 200, 200, 200, 150},
    {"box: the width shrinks", 300, 400, 200, 200, 150, 200},
    {"box of the same proportions: a tie lets the width follow", 300, 200, 150, 100, 150, 100},
    {"a side rounds to 0", 1000, 1, 1, 0, 1, 0},
    {"an empty image side", 0, 300, 200, 0, 200, -1},
    // As floats 42658 / 1314933 and 61422420 / 1893346343 are one value, so the width
    // follows; as doubles the first is larger and the height would become 1893346312.
    {"float tie that double comparison breaks", 42658, 61422420, 1314933, 1893346343, 1314933, 1893346343},
  };
  for (const TCase& C : Cases) {
    int64_t W = C.NewWidth, H = C.NewHeight;
    LxKeepProportions<int64_t>(C.Width, C.Height, W, H);
    EXPECT_EQ(W, C.ExpectedWidth) << C.Name;
    EXPECT_EQ(H, C.ExpectedHeight) << C.Name;
    int32_t W32 = int32_t(C.NewWidth), H32 = int32_t(C.NewHeight);
    LxKeepProportions<int32_t>(int32_t(C.Width), int32_t(C.Height), W32, H32);
    EXPECT_EQ(W32, C.ExpectedWidth) << C.Name << " (32 bits)";
    EXPECT_EQ(H32, C.ExpectedHeight) << C.Name << " (32 bits)";
  }
  // A side beyond 32 bits: the 32-bit form gives MulDiv's refusal.
  int64_t W = 65536, H = 0;
  LxKeepProportions<int64_t>(1, 65536, W, H);
  EXPECT_EQ(H, int64_t(1) << 32);
  int32_t W32 = 65536, H32 = 0;
  LxKeepProportions<int32_t>(1, 65536, W32, H32);
  EXPECT_EQ(H32, -1);
}

TEST(LxPreviewSize, AsTheToolsReducedCopy)
{
  // The sizes of the program's preview reduction with the image's proportions kept.
  struct TCase {
    int W, H, PW, PH;
  } cases[] = {{2000, 1500, 1184, 888}, {2592, 1754, 1246, 843}, {1024, 1024, 1024, 1024}, {300, 200, 300, 200}};
  for (const TCase& c : cases) {
    const TLxPreviewReduction R = LxPreviewSize(c.W, c.H);
    EXPECT_EQ(R.Width, c.PW) << c.W << "x" << c.H;
    EXPECT_EQ(R.Height, c.PH) << c.W << "x" << c.H;
  }
}

}  // namespace
