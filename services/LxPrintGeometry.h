// LxPrintGeometry: where the image goes on the sheet. Everything is kept in hundredths of a
// millimetre from the corner of the physical sheet and converted to printer pixels only when
// printing; pure functions over a sheet description, so they are checked without a printer.
#pragma once

#include "foundation/LxMapModes.h"

#include <QPoint>
#include <QSize>

#include <cstdint>

// A sheet as the printer describes it: the map mode and sizes in device pixels.
struct TLxPrintSheet
{
  TLxHiMetric MapMode;
  int PhysicalWidth = 0, PhysicalHeight = 0;  // the whole sheet
  int PageWidth = 0, PageHeight = 0;          // the printable area

  // A sheet of Width x Height hundredths of a millimetre at Dpi, whose printable area leaves
  // the given margins (hundredths of a millimetre); for tests and previews.
  static TLxPrintSheet Make(int Dpi, int Width, int Height, int LeftMargin, int TopMargin,
                            int RightMargin, int BottomMargin);
};

// The print rectangle, hundredths of a millimetre from the sheet corner.
struct TLxPrintPlacement
{
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  friend bool operator==(const TLxPrintPlacement&, const TLxPrintPlacement&) = default;
};

namespace LxPrintGeometry {

// Natural size of Pixels at Dpi, hundredths of a millimetre (2540 x pixels / dpi, rounded);
// 0 for a resolution of 0.
int32_t NaturalSize(int Pixels, int Dpi);
// The sheet's size in hundredths of a millimetre.
QPoint SheetSize(const TLxPrintSheet& Sheet);
// The print rectangle centred on the physical sheet (not on the printable area).
QPoint Center(const TLxPrintSheet& Sheet, int32_t Width, int32_t Height);
// Scaled to fit the printable area made symmetric (each axis takes its larger margin),
// centred in it.
TLxPrintPlacement FitToMedia(const TLxPrintSheet& Sheet, int32_t Width, int32_t Height);
// The corner of the printable area.
QPoint PrintableOrigin(const TLxPrintSheet& Sheet);
// The placement in printer pixels.
TLxRect DeviceRect(const TLxPrintSheet& Sheet, const TLxPrintPlacement& Placement);
// The device rectangle lies within the printable area.
bool FitsPrintable(const TLxPrintSheet& Sheet, const TLxPrintPlacement& Placement);
// The other side for a new width or height, keeping the image's proportions (MulDiv).
int32_t ProportionalSide(int32_t Side, int32_t ImageSide, int32_t ImageOtherSide);
// Both sides at Percent of the natural size (rounded, halves to even).
QSize Scaled(int32_t ImageWidth, int32_t ImageHeight, double Percent);
// The scale shown, in per cent: by the height when the image is at least as tall as wide.
double ScalePercent(int32_t ImageWidth, int32_t ImageHeight, int32_t Width, int32_t Height);

// Units of the lists: 0 millimetres, 1 centimetres, 2 inches, 3 points.
inline constexpr int UnitCount = 4;
float FromUnits(int Unit, int32_t Value);
int32_t ToUnits(int Unit, float Value);
// The unit the lists start with: centimetres for metric locales, inches otherwise.
int DefaultUnit();

}  // namespace LxPrintGeometry
