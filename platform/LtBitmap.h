#pragma once

// Painting and printing of the program's own pixel memory, in place of an imaging
// library. The pixels are wrapped as a QImage (Format_BGR888 with our stride) without
// copying and drawn with a QPainter. Nothing is registered anywhere.

#include "kernels/LxBitmap.h"

#include <QImage>
#include <QRect>

class QPainter;

// A QImage over Pixels' memory, no copy; valid while that memory is. Null for anything
// but non-empty 24-bit pixels.
QImage LtWrapPixels(const TLxPixels& Pixels);

// Paints SourceRect of Pixels (image coordinates) scaled onto DestRect of the painter
// (device coordinates), limited to ClipRect. False for empty rectangles, pixels that are
// not 24-bit, or an inactive painter.
bool LtPaintDC(QPainter& Painter, const TLxPixels& Pixels, const TRect& SourceRect, const TRect& DestRect,
               const TRect& ClipRect);

// Prints all of Pixels scaled into (Left, Top, Width, Height) of a printer's painter.
bool LtPrintBitmap(QPainter& Painter, const TLxPixels& Pixels, int Left, int Top, int Width, int Height);

inline QRect LtQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

// The device context of TLxBitmap::Draw and Print over a QPainter (screen, image or printer).
class TLtPainterDC : public TLxDeviceContext
{
public:
  explicit TLtPainterDC(QPainter* Painter) : FPainter(Painter) {}
  bool PaintPixels(const TLxPixels& Pixels, const TRect& SourceRect, const TRect& DestRect,
                   const TRect& ClipRect) override;
  bool PrintPixels(const TLxPixels& Pixels, const TRect& Rect) override;
  QPainter* Painter() const { return FPainter; }

private:
  QPainter* FPainter;
};
