// LxZoomPolicy: which zoom the view takes, as plain arithmetic on ratios and sizes.
//
// The zoom steps of Zoom In and Zoom Out, the fits (on opening and Best Fit) and keeping a fit
// while the window or the image changes size, the shift that keeps the image point under the
// pointer during a wheel zoom, and the percentage the status bar shows. No widgets: the graphics
// editor reads the view's sizes and map mode, asks here, and applies the answer.
#pragma once

#include <QPoint>

#include <cstdint>

class TLxMapMode;

// A zoom: device pixels (Numerator) per image pixels (Denominator).
struct TLxZoomRatio
{
  int32_t Numerator = 1;
  int32_t Denominator = 1;
  bool operator==(const TLxZoomRatio&) const = default;
};

inline constexpr int LxZoomStepCount = 21;
extern const TLxZoomRatio LxZoomTable[LxZoomStepCount];

// Ratios compare at three decimals: MulDiv(1000, Numerator, Denominator).
int32_t LxZoomValue(const TLxZoomRatio& Ratio);
// The first table step above Current (step 20 when none is).
TLxZoomRatio LxZoomIn(const TLxZoomRatio& Current);
// The first table step below Current, from the top (step 0 when none is).
TLxZoomRatio LxZoomOut(const TLxZoomRatio& Current);
// One wheel notch: in for Direction > 0, otherwise out.
TLxZoomRatio LxWheelZoom(const TLxZoomRatio& Current, int Direction);
// A W x H view and a w x h image: H/h when h/H >= w/W, otherwise W/w.
TLxZoomRatio LxBestFit(int ViewWidth, int ViewHeight, int ImageWidth, int ImageHeight);
// 1/1 when the image fits the view, otherwise the best fit.
TLxZoomRatio LxFitZoom(int ViewWidth, int ViewHeight, int ImageWidth, int ImageHeight);
// The zoom a fit in force wants now: Best Fit's (Best), else the fit a picture opened with.
TLxZoomRatio LxKeptFit(bool Best, int ViewWidth, int ViewHeight, int ImageWidth, int ImageHeight);
// Whether two ratios are the same scale exactly (2/4 is 1/2), unlike LxZoomValue's three decimals.
bool LxSameScale(const TLxZoomRatio& A, const TLxZoomRatio& B);
// How far to scroll after the map mode went from Before to After so that the image point that
// was under ClientPoint is there again (before the scroll range clamps it).
QPoint LxZoomAnchorShift(const TLxMapMode& Before, const TLxMapMode& After, const QPoint& ClientPoint);
// The zoom in per cent of the full-size image. The image shown is ShownWidth pixels wide; when it
// is a reduced preview, FullWidth is the width of the image it stands for (0 otherwise).
double LxZoomPercent(const TLxZoomRatio& Zoom, int ShownWidth, int FullWidth);
