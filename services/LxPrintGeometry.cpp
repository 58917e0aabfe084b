#include "services/LxPrintGeometry.h"

#include "kernels/LxMath.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

int32_t Div(int32_t A, int32_t B)
{
  return A / B;  // truncates toward zero
}

int32_t RoundToInt(double X)
{
  return static_cast<int32_t>(std::nearbyint(X));
}

}  // namespace

TLxPrintSheet TLxPrintSheet::Make(int Dpi, int Width, int Height, int LeftMargin, int TopMargin,
                                  int RightMargin, int BottomMargin)
{
  TLxPrintSheet S;
  auto Px = [Dpi](int Units) { return static_cast<int>(std::llround(static_cast<double>(Units) * Dpi / 2540)); };
  S.PhysicalWidth = Px(Width);
  S.PhysicalHeight = Px(Height);
  S.PageWidth = Px(Width - LeftMargin - RightMargin);
  S.PageHeight = Px(Height - TopMargin - BottomMargin);
  S.MapMode.FLogExtX = S.MapMode.FLogExtY = 2540;
  S.MapMode.FDevExtX = S.MapMode.FDevExtY = Dpi;
  S.MapMode.FDevOrgX = -Px(LeftMargin);
  S.MapMode.FDevOrgY = -Px(TopMargin);
  return S;
}

namespace LxPrintGeometry {

int32_t NaturalSize(int Pixels, int Dpi)
{
  if (Dpi <= 0)
    return 0;
  return TLxMapMode::InchesToUnits(static_cast<float>(Pixels) / static_cast<float>(Dpi));
}

// The far corner of the sheet in hundredths of a millimetre. Device pixels count from the
// printable area's corner, so the sheet's size in pixels is first moved there; converting the
// size as if it were a point would shift the centre by half the printable area's offset.
QPoint SheetSize(const TLxPrintSheet& Sheet)
{
  return Sheet.MapMode.DeviceToLogical(
      QPoint(Sheet.PhysicalWidth + Sheet.MapMode.FDevOrgX, Sheet.PhysicalHeight + Sheet.MapMode.FDevOrgY));
}

// The printable area's corner in hundredths of a millimetre, rounded inwards: the map mode
// rounds down both ways, so the plain conversion can land a fraction of a pixel outside the
// area, and a rectangle placed there would not fit it.
QPoint PrintableCorner(const TLxPrintSheet& Sheet)
{
  QPoint P = Sheet.MapMode.DeviceToLogical(QPoint(0, 0));
  for (int Step = 0; Step < 4 && Sheet.MapMode.LogicalToDevice(P).x() < 0; ++Step)
    P.rx()++;
  for (int Step = 0; Step < 4 && Sheet.MapMode.LogicalToDevice(P).y() < 0; ++Step)
    P.ry()++;
  return P;
}

QPoint Center(const TLxPrintSheet& Sheet, int32_t Width, int32_t Height)
{
  const QPoint WH = SheetSize(Sheet);
  return QPoint(Div(WH.x() - Width, 2), Div(WH.y() - Height, 2));
}

TLxPrintPlacement FitToMedia(const TLxPrintSheet& Sheet, int32_t Width, int32_t Height)
{
  const QPoint WH = SheetSize(Sheet);
  const QPoint LT = PrintableCorner(Sheet);
  const QPoint RB = Sheet.MapMode.DeviceToLogical(QPoint(Sheet.PageWidth, Sheet.PageHeight));
  int32_t L = LT.x(), T = LT.y(), R = RB.x(), B = RB.y();
  const int32_t W = WH.x(), H = WH.y();
  // Symmetric margins, each axis taking its larger one.
  if (W - R < L)
    R = W - L;
  else
    L = W - R;
  if (H - B < T)
    B = H - T;
  else
    T = H - B;
  const int32_t w = Width == 0 ? 1 : Width;
  const int32_t h = Height == 0 ? 1 : Height;
  const long double F = std::min(static_cast<long double>(B - T) / h, static_cast<long double>(R - L) / w);
  const double f = static_cast<double>(F);
  TLxPrintPlacement P;
  P.Width = RoundToInt(w * f);
  P.Height = RoundToInt(h * f);
  P.Left = Div(L + R, 2) - Div(P.Width, 2);
  P.Top = Div(T + B, 2) - Div(P.Height, 2);
  return P;
}

QPoint PrintableOrigin(const TLxPrintSheet& Sheet)
{
  return PrintableCorner(Sheet);
}

TLxRect DeviceRect(const TLxPrintSheet& Sheet, const TLxPrintPlacement& P)
{
  return Sheet.MapMode.LogicalToDeviceRect(TLxRect{P.Left, P.Top, P.Left + P.Width, P.Top + P.Height});
}

bool FitsPrintable(const TLxPrintSheet& Sheet, const TLxPrintPlacement& P)
{
  const TLxRect R = DeviceRect(Sheet, P);
  return R.Left >= 0 && R.Top >= 0 && R.Right <= Sheet.PageWidth && R.Bottom <= Sheet.PageHeight;
}

int32_t ProportionalSide(int32_t Side, int32_t ImageSide, int32_t ImageOtherSide)
{
  if (ImageSide == 0)
    return 0;
  return LxMulDiv(Side, ImageOtherSide, ImageSide);
}

QSize Scaled(int32_t ImageWidth, int32_t ImageHeight, double Percent)
{
  return QSize(RoundToInt(ImageWidth * Percent / 100), RoundToInt(ImageHeight * Percent / 100));
}

double ScalePercent(int32_t ImageWidth, int32_t ImageHeight, int32_t Width, int32_t Height)
{
  if (ImageHeight >= ImageWidth)
    return ImageHeight == 0 ? 0 : 100.0 * Height / ImageHeight;
  return 100.0 * Width / ImageWidth;
}

float FromUnits(int Unit, int32_t Value)
{
  switch (Unit) {
  case 0: return TLxMapMode::UnitsToMillimetres(Value);
  case 1: return TLxMapMode::UnitsToCentimetres(Value);
  case 2: return TLxMapMode::UnitsToInches(Value);
  default: return TLxMapMode::UnitsToPoints(Value);
  }
}

int32_t ToUnits(int Unit, float Value)
{
  switch (Unit) {
  case 0: return TLxMapMode::MillimetresToUnits(Value);
  case 1: return TLxMapMode::CentimetresToUnits(Value);
  case 2: return TLxMapMode::InchesToUnits(Value);
  default: return TLxMapMode::PointsToUnits(Value);
  }
}

int DefaultUnit()
{
  return QLocale().measurementSystem() == QLocale::MetricSystem ? 1 : 2;
}

}  // namespace LxPrintGeometry
