// The zoom policy: the table steps of Zoom In, Zoom Out and the wheel, the fits and the fit kept
// while sizes change, the pointer kept over its image point, and the zoom panel's percentage.
#include "imaging/LxZoomPolicy.h"

#include "foundation/LxClasses.h"

#include <gtest/gtest.h>

#include <ostream>

void PrintTo(const TLxZoomRatio& Ratio, std::ostream* Out)
{
  *Out << Ratio.Numerator << "/" << Ratio.Denominator;
}

namespace {

TEST(LxZoom, StepsThroughTheTable)
{
  struct TCase
  {
    TLxZoomRatio Current, In, Out;
  };
  const TCase Cases[] = {
    {{1, 1}, {3, 2}, {3, 4}},
    {{3, 2}, {2, 1}, {1, 1}},
    {{16, 1}, {16, 1}, {12, 1}},  // the top stays
    {{1, 16}, {1, 12}, {1, 16}},  // the bottom stays
    {{3, 10}, {1, 3}, {1, 4}},    // Best Fit to 0.3
    {{600, 3000}, {1, 4}, {1, 6}},
    {{40, 1}, {16, 1}, {16, 1}},  // beyond the table
    // Equal at three decimals counts as equal.
    {{10001, 10000}, {3, 2}, {3, 4}},
    {{3334, 10000}, {1, 2}, {1, 4}},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(LxZoomIn(C.Current), C.In) << C.Current.Numerator << "/" << C.Current.Denominator;
    EXPECT_EQ(LxZoomOut(C.Current), C.Out) << C.Current.Numerator << "/" << C.Current.Denominator;
  }
  // Zoom In from 1/1 twice gives 2/1.
  EXPECT_EQ(LxZoomIn(LxZoomIn({1, 1})), (TLxZoomRatio{2, 1}));
}

TEST(LxZoom, BestFitAndFitOnOpen)
{
  struct TCase
  {
    int W, H, ImageW, ImageH;
    TLxZoomRatio Best, Fit;
  };
  const TCase Cases[] = {
    {1000, 600, 4000, 3000, {600, 3000}, {600, 3000}},
    {1000, 600, 400, 300, {600, 300}, {1, 1}},        // fits: opens at 1:1
    {1000, 600, 4000, 1000, {1000, 4000}, {1000, 4000}},  // width decides
    {1000, 500, 2000, 1000, {500, 1000}, {500, 1000}},    // a tie takes the height
    {1000, 600, 1000, 601, {600, 601}, {600, 601}},       // one row too many
    {0, 600, 100, 100, {1, 1}, {1, 1}},                   // no view
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(LxBestFit(C.W, C.H, C.ImageW, C.ImageH), C.Best) << C.ImageW << "x" << C.ImageH;
    EXPECT_EQ(LxFitZoom(C.W, C.H, C.ImageW, C.ImageH), C.Fit) << C.ImageW << "x" << C.ImageH;
  }
}

// Each step of the table is visited once, in order, from either end; the ends hold.
TEST(LxZoom, WalksTheWholeTableAndStopsAtItsEnds)
{
  TLxZoomRatio Z = LxZoomTable[0];
  for (int I = 1; I < LxZoomStepCount; ++I) {
    Z = LxZoomIn(Z);
    EXPECT_EQ(Z, LxZoomTable[I]) << "in, step " << I;
  }
  EXPECT_EQ(LxZoomIn(Z), (TLxZoomRatio{16, 1}));
  for (int I = LxZoomStepCount - 2; I >= 0; --I) {
    Z = LxZoomOut(Z);
    EXPECT_EQ(Z, LxZoomTable[I]) << "out, step " << I;
  }
  EXPECT_EQ(LxZoomOut(Z), (TLxZoomRatio{1, 16}));
}

TEST(LxZoom, WheelNotchSteps)
{
  struct TCase
  {
    TLxZoomRatio Current;
    int Direction;
    TLxZoomRatio Expected;
  };
  const TCase Cases[] = {
    {{1, 1}, 1, {3, 2}},
    {{1, 1}, -1, {3, 4}},
    {{1, 1}, 0, {3, 4}},         // no turn counts as out
    {{1, 16}, -1, {1, 16}},      // smallest
    {{1, 16}, 1, {1, 12}},
    {{16, 1}, 1, {16, 1}},       // largest
    {{16, 1}, -1, {12, 1}},
    {{800, 30000}, 1, {1, 16}},  // a huge image fitted below the table
    {{800, 30000}, -1, {1, 16}},
    {{600, 1}, -1, {16, 1}},     // a tiny image fitted above the table
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(LxWheelZoom(C.Current, C.Direction), C.Expected)
        << C.Current.Numerator << "/" << C.Current.Denominator << " turned " << C.Direction;
}

// The fit kept in force: on opening (1:1 when the image fits) or Best Fit (always filling), for
// tiny and huge images, and whether the view's zoom must change for it.
TEST(LxZoom, FitKeptWhileSizesChange)
{
  struct TCase
  {
    const char* What;
    bool Best;
    int W, H, ImageW, ImageH;
    TLxZoomRatio Now, Want;
    bool Changes;
  };
  const TCase Cases[] = {
    {"tiny image, opened", false, 800, 600, 1, 1, {1, 1}, {1, 1}, false},
    {"tiny image, best fit", true, 800, 600, 1, 1, {1, 1}, {600, 1}, true},
    {"tiny wide image, best fit", true, 800, 600, 16, 9, {1, 1}, {800, 16}, true},
    {"huge image", false, 800, 600, 30000, 20000, {1, 16}, {800, 30000}, true},
    {"huge image, best fit", true, 800, 600, 30000, 20000, {800, 30000}, {800, 30000}, false},
    {"huge strip", false, 800, 600, 65535, 1, {1, 1}, {800, 65535}, true},
    {"window grew past the image", false, 1200, 900, 1000, 750, {600, 750}, {1, 1}, true},
    {"window grew, best fit", true, 1200, 900, 1000, 750, {600, 750}, {900, 750}, true},
    {"window shrank", false, 400, 300, 1000, 750, {1, 1}, {300, 750}, true},
    {"same scale, other terms", true, 1000, 600, 2000, 1200, {1, 2}, {600, 1200}, false},
    {"window minimised", true, 0, 0, 1000, 750, {600, 750}, {1, 1}, true},
    {"image emptied", true, 800, 600, 0, 0, {1, 1}, {1, 1}, false},
  };
  for (const TCase& C : Cases) {
    const TLxZoomRatio Want = LxKeptFit(C.Best, C.W, C.H, C.ImageW, C.ImageH);
    EXPECT_EQ(Want, C.Want) << C.What;
    EXPECT_EQ(!LxSameScale(Want, C.Now), C.Changes) << C.What;
  }
}

TEST(LxZoom, SameScaleIsExact)
{
  struct TCase
  {
    TLxZoomRatio A, B;
    bool Same;
  };
  const TCase Cases[] = {
    {{1, 2}, {2, 4}, true},
    {{600, 3000}, {1, 5}, true},
    {{1, 3}, {333, 1000}, false},  // equal at three decimals, not the same scale
    {{65535, 65536}, {65534, 65535}, false},  // the products pass 32 bits
    {{6700417, 1}, {1, 641}, false},          // equal only when cut to 32 bits
    {{65535, 65536}, {131070, 131072}, true},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(LxSameScale(C.A, C.B), C.Same) << C.A.Numerator << "/" << C.A.Denominator;
    EXPECT_EQ(LxSameScale(C.B, C.A), C.Same) << C.B.Numerator << "/" << C.B.Denominator;
  }
}

// The wheel zoom keeps the image point under the pointer: the scroll that follows the new map
// mode, worked by hand from device = floor((logical - LogOrg) * DevExt / LogExt) + DevOrg.
TEST(LxZoom, WheelZoomShiftKeepsThePointUnderThePointer)
{
  struct TCase
  {
    const char* What;
    TLxZoomRatio BeforeZoom;
    QPoint BeforeOrigin;
    TLxZoomRatio AfterZoom;
    QPoint AfterOrigin, Pointer, Shift;
  };
  const TCase Cases[] = {
    {"in at the top left", {1, 1}, {0, 0}, {3, 2}, {0, 0}, {0, 0}, {0, 0}},
    {"in, recentred", {1, 1}, {0, 0}, {2, 1}, {-50, -30}, {100, 60}, {-50, -30}},
    {"out", {1, 1}, {0, 0}, {1, 3}, {10, 10}, {100, 60}, {57, 30}},
    {"from a scrolled view", {1, 1}, {-200, -100}, {3, 2}, {-400, -200}, {50, 40}, {75, 30}},
    {"a fraction left over", {3, 2}, {0, 0}, {2, 1}, {-40, -20}, {100, 61}, {8, 1}},
    {"pointer left of the image", {1, 1}, {20, 20}, {1, 2}, {0, 0}, {5, 5}, {13, 13}},
  };
  for (const TCase& C : Cases) {
    TLxMapMode Before, After;
    Before.FDevExtX = Before.FDevExtY = C.BeforeZoom.Numerator;
    Before.FLogExtX = Before.FLogExtY = C.BeforeZoom.Denominator;
    Before.FDevOrgX = C.BeforeOrigin.x();
    Before.FDevOrgY = C.BeforeOrigin.y();
    After.FDevExtX = After.FDevExtY = C.AfterZoom.Numerator;
    After.FLogExtX = After.FLogExtY = C.AfterZoom.Denominator;
    After.FDevOrgX = C.AfterOrigin.x();
    After.FDevOrgY = C.AfterOrigin.y();
    const QPoint Shift = LxZoomAnchorShift(Before, After, C.Pointer);
    EXPECT_EQ(Shift.x(), C.Shift.x()) << C.What;
    EXPECT_EQ(Shift.y(), C.Shift.y()) << C.What;
  }
}

TEST(LxZoom, PercentOfTheFullImage)
{
  struct TCase
  {
    const char* What;
    TLxZoomRatio Zoom;
    int ShownWidth, FullWidth;
    double Percent;
  };
  const TCase Cases[] = {
    {"actual size", {1, 1}, 4000, 0, 100.0},
    {"smallest", {1, 16}, 4000, 0, 6.25},
    {"largest", {16, 1}, 4000, 0, 1600.0},
    {"a third", {1, 3}, 4000, 0, 100.0 / 3},
    {"preview at a quarter", {1, 1}, 1000, 4000, 25.0},
    {"preview zoomed in", {2, 1}, 1000, 4000, 50.0},
    {"no denominator", {1, 0}, 4000, 0, 100.0},
  };
  for (const TCase& C : Cases)
    EXPECT_DOUBLE_EQ(LxZoomPercent(C.Zoom, C.ShownWidth, C.FullWidth), C.Percent) << C.What;
}

} // namespace
