/*
 * Zoom arithmetic for the image view: a fixed ladder of ratios from 1/16 to 16/1, stepping up or
 * down it, ratios that fit an image into the view, and helpers that compare scales, hold a client
 * point still across a zoom and give a percentage. Steps compare thousandths from LxZoomValue, so
 * a ratio outside the table still finds its neighbours.
 */
#include "imaging/LxZoomPolicy.h"

#include "foundation/LxClasses.h"
#include "kernels/LxMath.h"

#include <algorithm>

const TLxZoomRatio LxZoomTable[LxZoomStepCount] = {
  {1, 16}, {1, 12}, {1, 8}, {1, 7}, {1, 6}, {1, 5}, {1, 4}, {1, 3}, {1, 2}, {3, 4}, {1, 1},
  {3, 2},  {2, 1},  {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {12, 1}, {16, 1},
};

int32_t LxZoomValue(const TLxZoomRatio& Ratio)
{
  // For example, 3/4 gives 750; ratios less than a thousandth apart may compare equal.
  return LxMulDiv(1000, Ratio.Numerator, Ratio.Denominator);
}

TLxZoomRatio LxZoomIn(const TLxZoomRatio& Current)
{
  const int32_t Value = LxZoomValue(Current);
  // The first step strictly above the current scale, so 2/3 (666) goes to 3/4; at 16/1 or beyond
  // it stays at 16/1.
  for (const TLxZoomRatio& Step : LxZoomTable)
    if (LxZoomValue(Step) > Value)
      return Step;
  return LxZoomTable[LxZoomStepCount - 1];
}

TLxZoomRatio LxZoomOut(const TLxZoomRatio& Current)
{
  const int32_t Value = LxZoomValue(Current);
  for (int I = LxZoomStepCount - 1; I >= 0; --I)
    if (LxZoomValue(LxZoomTable[I]) < Value)
      return LxZoomTable[I];
  return LxZoomTable[0];
}

TLxZoomRatio LxWheelZoom(const TLxZoomRatio& Current, int Direction)
{
  return Direction > 0 ? LxZoomIn(Current) : LxZoomOut(Current);
}

TLxZoomRatio LxBestFit(int ViewWidth, int ViewHeight, int ImageWidth, int ImageHeight)
{
  // An empty view or image has nothing to fit.
  if (ViewWidth < 1 || ViewHeight < 1 || ImageWidth < 1 || ImageHeight < 1)
    return TLxZoomRatio{1, 1};
  // The axis needing the greater reduction wins: view 800x600, image 4000x2000 gives 5 > 3.33, so
  // 800/4000, an unreduced ratio outside the table.
  if (double(ImageHeight) / ViewHeight >= double(ImageWidth) / ViewWidth)
    return TLxZoomRatio{ViewHeight, ImageHeight};
  return TLxZoomRatio{ViewWidth, ImageWidth};
}

TLxZoomRatio LxFitZoom(int ViewWidth, int ViewHeight, int ImageWidth, int ImageHeight)
{
  // An image that already fits is never enlarged.
  if (ViewWidth >= ImageWidth && ViewHeight >= ImageHeight)
    return TLxZoomRatio{1, 1};
  return LxBestFit(ViewWidth, ViewHeight, ImageWidth, ImageHeight);
}

TLxZoomRatio LxKeptFit(bool Best, int ViewWidth, int ViewHeight, int ImageWidth, int ImageHeight)
{
  return Best ? LxBestFit(ViewWidth, ViewHeight, ImageWidth, ImageHeight)
              : LxFitZoom(ViewWidth, ViewHeight, ImageWidth, ImageHeight);
}

bool LxSameScale(const TLxZoomRatio& A, const TLxZoomRatio& B)
{
  // Cross-multiplied in 64 bits, so 2/4 equals 1/2 without overflow.
  return int64_t(A.Numerator) * B.Denominator == int64_t(B.Numerator) * A.Denominator;
}

QPoint LxZoomAnchorShift(const TLxMapMode& Before, const TLxMapMode& After, const QPoint& ClientPoint)
{
  // How far the image point under ClientPoint moves when the map mode changes.
  const QPoint Image = Before.DeviceToLogical(ClientPoint);
  const QPoint Now = After.LogicalToDevice(Image);
  return ClientPoint - Now;
}

double LxZoomPercent(const TLxZoomRatio& Zoom, int ShownWidth, int FullWidth)
{
  // A zero denominator counts as 1; 1/2 with 500 of 1000 shown gives 25.
  double Percent = 100.0 * Zoom.Numerator / std::max(Zoom.Denominator, 1);
  if (FullWidth > 0)
    Percent = Percent * ShownWidth / FullWidth;
  return Percent;
}
