// The crop arithmetic: ratios from preset items, the constraint per dragged part, and the
// rectangles a ratio or a size with a gravity give.
#include "kernels/LxCropCompute.h"

#include <gtest/gtest.h>

#include <string>

namespace {

::testing::AssertionResult Same(const TRect& A, const TRect& B)
{
  if (A == B)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << A.Left << "," << A.Top << "," << A.Right << "," << A.Bottom
                                       << ") != (" << B.Left << "," << B.Top << "," << B.Right << "," << B.Bottom
                                       << ")";
}

TEST(CropCompute, RatioItems)
{
  struct TCase
  {
    const char* Item;
    bool Ok;
    int32_t W, H;
  } Cases[] = {
      {"1x1 ", true, 1, 1},
      {"16x10 (1280x800 1440x900 1920x1200)", true, 8, 5},
      {"5x4 (1240x1024)", true, 5, 4},
      {"12x7 (1024x600)", true, 12, 7},
      {"3x2 (6x9 9x6 15x10 30x20 45x30)", true, 3, 2},
      {"30x20", true, 3, 2},
      {"0x5", false, 0, 0},
      {"1x0 ", false, 0, 0},
      {"x5", false, 0, 0},
      {"4:3", false, 0, 0},
      {"4x3x2", false, 0, 0},
      {"99999x1", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const TCase& C : Cases) {
    int32_t W = -1, H = -1;
    EXPECT_EQ(LxParseRatioItem(C.Item, W, H), C.Ok) << C.Item;
    if (C.Ok) {
      EXPECT_EQ(W, C.W) << C.Item;
      EXPECT_EQ(H, C.H) << C.Item;
    } else {
      EXPECT_EQ(W, -1) << C.Item;  // untouched on refusal
    }
  }
  EXPECT_EQ(LxGcd(0, 0), 0);
  EXPECT_EQ(LxGcd(1920, 1200), 240);
}

TEST(CropCompute, ConstraintKeepsTheFixedEdgesPerPart)
{
  // A 100 x 70 candidate from (10, 10); ratio 3:2 unless stated.
  const TRect R(10, 10, 110, 80);
  struct TCase
  {
    int Part;
    int32_t Rx, Ry;
    TRect Expected;
  } Cases[] = {
      {CropPartBottomRight, 3, 2, TRect(10, 10, 115, 80)},  // k = 35: 105 x 70 from the top-left
      {CropPartBottom, 3, 2, TRect(10, 10, 115, 80)},
      {CropPartTopRight, 3, 2, TRect(10, 10, 115, 80)},     // bottom and left fixed
      {CropPartTop, 3, 2, TRect(10, 10, 115, 80)},
      {CropPartBottomLeft, 3, 2, TRect(5, 10, 110, 80)},    // top and right fixed
      {CropPartTopLeft, 3, 2, TRect(5, 10, 110, 80)},       // bottom and right fixed
      {CropPartRight, 3, 2, TRect(10, 14, 109, 80)},        // k = 100 div 3 = 33 from the width
      {CropPartLeft, 3, 2, TRect(11, 14, 110, 80)},
      {CropPartBottomRight, 8, 5, TRect(10, 10, 122, 80)},  // 16:10 reduced: k = 14 steps of 8 x 5
      {CropPartInside, 3, 2, R},
      {CropPartNone, 3, 2, R},
      {CropPartBottomRight, 0, 0, R},                       // free
      {CropPartBottomRight, 3, 0, R},
  };
  for (const TCase& C : Cases)
    EXPECT_TRUE(Same(LxConstrainCropRect(R, C.Part, C.Rx, C.Ry), C.Expected)) << "part " << C.Part;
}

TEST(CropCompute, RatioAndGravityRectangles)
{
  struct TRatioCase
  {
    int32_t W, H, Rx, Ry;
    TRect Expected;
  } Ratios[] = {
      {100, 60, 1, 1, TRect(20, 0, 80, 60)},
      {100, 60, 3, 1, TRect(0, 13, 100, 46)},   // 33 rows, the odd row below
      {100, 60, 16, 9, TRect(0, 2, 100, 58)},   // 56.25 rows rounded down
      {3000, 2000, 3, 2, TRect(0, 0, 3000, 2000)},
      {5, 5, 1, 10, TRect()},                   // not even one column
      {100, 60, 0, 5, TRect()},
      {100, 60, 1, 0, TRect()},
      {0, 60, 1, 1, TRect()},
  };
  for (const TRatioCase& C : Ratios)
    EXPECT_TRUE(Same(LxLargestRatioRect(C.W, C.H, C.Rx, C.Ry), C.Expected)) << C.Rx << ":" << C.Ry;

  struct TPlaceCase
  {
    int32_t W, H;
    TLxGravity Gravity;
    TRect Expected;
  } Places[] = {
      {50, 20, TLxGravity::Center, TRect(25, 20, 75, 40)},
      {50, 20, TLxGravity::North, TRect(25, 0, 75, 20)},
      {50, 20, TLxGravity::South, TRect(25, 40, 75, 60)},
      {50, 20, TLxGravity::East, TRect(50, 20, 100, 40)},
      {50, 20, TLxGravity::West, TRect(0, 20, 50, 40)},
      {51, 21, TLxGravity::Center, TRect(24, 19, 75, 40)},
      {500, 20, TLxGravity::South, TRect(0, 40, 100, 60)},  // clamped to the image
      {0, 20, TLxGravity::Center, TRect()},
  };
  for (const TPlaceCase& C : Places)
    EXPECT_TRUE(Same(LxPlaceRect(100, 60, C.W, C.H, C.Gravity), C.Expected)) << C.W << "x" << C.H;

  // Moved back inside keeping the size; too large for the bounds: the top-left stays inside.
  EXPECT_TRUE(Same(LxShiftInside(TRect(350, 280, 450, 350), TRect(0, 0, 400, 300)), TRect(300, 230, 400, 300)));
  EXPECT_TRUE(Same(LxShiftInside(TRect(-5, -7, 20, 10), TRect(0, 0, 400, 300)), TRect(0, 0, 25, 17)));
  EXPECT_TRUE(Same(LxShiftInside(TRect(-5, 0, 500, 10), TRect(0, 0, 400, 300)), TRect(0, 0, 505, 10)));
}

}  // namespace
