// Where the image goes on the sheet: the print geometry as pure functions over a described
// sheet (no printer, no widgets).
#include "services/LxPrintGeometry.h"

#include <gtest/gtest.h>

namespace {

// At 2540 dpi one device pixel is one hundredth of a millimetre, so expectations are exact.
constexpr int Exact = 2540;
// A4 portrait with 5 mm left, 4 mm top, 3 mm right and 6 mm bottom margins.
TLxPrintSheet A4() { return TLxPrintSheet::Make(Exact, 21000, 29700, 500, 400, 300, 600); }

TEST(PrintGeometry, NaturalSizeFromPixelsAndResolution)
{
  struct { int Pixels, Dpi, Units; } Cases[] = {
    {3000, 300, 25400},   // 254 mm
    {2000, 300, 16933},   // 169.33 mm
    {1, 72, 35},          // 0.3527 mm
    {4272, 72, 150707},   // rounded up
    {100, 0, 0},          // no resolution, no size
  };
  for (const auto& C : Cases)
    EXPECT_EQ(LxPrintGeometry::NaturalSize(C.Pixels, C.Dpi), C.Units) << C.Pixels << " @ " << C.Dpi;
}

TEST(PrintGeometry, UnitsThroughTheMapMode)
{
  struct { int Unit; int32_t Units; float Shown; } Cases[] = {
    {0, 25400, 254.f}, {1, 16933, 16.933f}, {2, 2540, 1.f}, {3, 2540, 72.f}, {1, -500, -0.5f},
  };
  for (const auto& C : Cases) {
    EXPECT_FLOAT_EQ(LxPrintGeometry::FromUnits(C.Unit, C.Units), C.Shown) << C.Unit;
    EXPECT_EQ(LxPrintGeometry::ToUnits(C.Unit, C.Shown), C.Units) << C.Unit;
  }
}

TEST(PrintGeometry, CentredOnTheSheetNotOnThePrintableArea)
{
  const TLxPrintSheet S = A4();
  EXPECT_EQ(LxPrintGeometry::SheetSize(S), QPoint(21000, 29700));
  struct { int32_t W, H; QPoint At; } Cases[] = {
    {25400, 16933, QPoint(-2200, 6383)},  // wider than the sheet: negative left; odd rest truncates
    {10000, 10000, QPoint(5500, 9850)},
    {21000, 29700, QPoint(0, 0)},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(LxPrintGeometry::Center(S, C.W, C.H), C.At) << C.W << " x " << C.H;
  // A sheet at 300 dpi: the centre stays on the sheet's middle within a pixel's width.
  const TLxPrintSheet Coarse = TLxPrintSheet::Make(300, 29700, 21000, 500, 500, 500, 500);
  const QPoint At = LxPrintGeometry::Center(Coarse, 25400, 16933);
  EXPECT_NEAR(At.x(), (29700 - 25400) / 2, 9);
  EXPECT_NEAR(At.y(), (21000 - 16933) / 2, 9);
}

TEST(PrintGeometry, FitToMediaUsesSymmetricMarginsAndKeepsProportions)
{
  struct { TLxPrintSheet Sheet; int32_t W, H; TLxPrintPlacement Fit; } Cases[] = {
    // 5 mm left and 3 mm right become 5 mm on both sides; 6 mm bottom beats 4 mm top.
    {A4(), 25400, 16933, {500, 8184, 20000, 13333}},
    // A tall image is bounded by the height: 29700 - 2 x 600.
    {A4(), 1000, 4000, {6938, 600, 7125, 28500}},
    // No margins: the whole sheet; a zero side counts as 1.
    {TLxPrintSheet::Make(Exact, 10000, 10000, 0, 0, 0, 0), 0, 0, {0, 0, 10000, 10000}},
  };
  // A printer at 1200 dpi whose printable area starts 167 pixels in (353.48 hundredths of a
  // millimetre): the fitted rectangle starts inside the area, not a pixel before it.
  TLxPrintSheet Printer;
  Printer.MapMode.FLogExtX = Printer.MapMode.FLogExtY = 2540;
  Printer.MapMode.FDevExtX = Printer.MapMode.FDevExtY = 1200;
  Printer.MapMode.FDevOrgX = Printer.MapMode.FDevOrgY = -167;
  Printer.PhysicalWidth = 9917;
  Printer.PhysicalHeight = 14033;
  Printer.PageWidth = 9583;
  Printer.PageHeight = 13699;
  EXPECT_EQ(LxPrintGeometry::PrintableOrigin(Printer), QPoint(354, 354));
  EXPECT_TRUE(LxPrintGeometry::FitsPrintable(Printer, LxPrintGeometry::FitToMedia(Printer, 25400, 16933)));
  for (const auto& C : Cases) {
    const TLxPrintPlacement P = LxPrintGeometry::FitToMedia(C.Sheet, C.W, C.H);
    EXPECT_EQ(P, C.Fit) << C.W << " x " << C.H << " -> " << P.Left << "," << P.Top << " " << P.Width << "x" << P.Height;
    EXPECT_TRUE(LxPrintGeometry::FitsPrintable(C.Sheet, P));
  }
}

TEST(PrintGeometry, PrintableAreaAndDeviceRectangle)
{
  const TLxPrintSheet S = A4();
  EXPECT_EQ(LxPrintGeometry::PrintableOrigin(S), QPoint(500, 400));
  struct { TLxPrintPlacement P; bool Fits; } Cases[] = {
    {{500, 400, 20200, 28700}, true},    // exactly the printable area
    {{499, 400, 100, 100}, false},       // one hundredth left of it
    {{500, 400, 20201, 100}, false},     // one hundredth too wide
    {{-2200, 6383, 25400, 16933}, false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(LxPrintGeometry::FitsPrintable(S, C.P), C.Fits) << C.P.Left << "," << C.P.Top;
  const TLxRect R = LxPrintGeometry::DeviceRect(S, {500, 400, 20200, 28700});
  EXPECT_EQ(R.Left, 0);
  EXPECT_EQ(R.Top, 0);
  EXPECT_EQ(R.Right, S.PageWidth);
  EXPECT_EQ(R.Bottom, S.PageHeight);
}

TEST(PrintGeometry, ProportionsAndScale)
{
  struct { int32_t Side, ImageSide, ImageOtherSide, Other; } Sides[] = {
    {12700, 25400, 16933, 8467},  // MulDiv rounds
    {1, 2, 1, 1},                 // a half rounds away from zero
    {100, 0, 16933, 0},           // an image without that side has no proportion
  };
  for (const auto& C : Sides)
    EXPECT_EQ(LxPrintGeometry::ProportionalSide(C.Side, C.ImageSide, C.ImageOtherSide), C.Other) << C.Side;
  struct { int32_t W, H; double Percent; QSize Size; } Scaled[] = {
    {25400, 16933, 50, QSize(12700, 8466)},  // 8466.5: halves to even
    {1, 3, 50, QSize(0, 2)},                 // 0.5 and 1.5: halves to even both ways
    {25400, 16933, 100, QSize(25400, 16933)},
  };
  for (const auto& C : Scaled)
    EXPECT_EQ(LxPrintGeometry::Scaled(C.W, C.H, C.Percent), C.Size) << C.W << " x " << C.H << " @ " << C.Percent;
  struct { int32_t ImageW, ImageH, W, H; double Percent; } Shown[] = {
    {25400, 16933, 12700, 8466, 50},  // wider than tall: by the width
    {1000, 2000, 999, 3000, 150},     // taller than wide: by the height
    {100, 100, 50, 70, 70},           // square: by the height
    {0, 0, 50, 70, 0},                // no image, no scale
  };
  for (const auto& C : Shown)
    EXPECT_DOUBLE_EQ(LxPrintGeometry::ScalePercent(C.ImageW, C.ImageH, C.W, C.H), C.Percent)
        << C.ImageW << " x " << C.ImageH;
}

}  // namespace
