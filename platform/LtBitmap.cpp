#include "platform/LtBitmap.h"

#include <QPainter>

// Temporary stubs; the implementation follows.
QImage LtWrapPixels(const TLxPixels&) { return QImage(); }
bool LtPaintDC(QPainter&, const TLxPixels&, const TRect&, const TRect&, const TRect&) { return false; }
bool LtPrintBitmap(QPainter&, const TLxPixels&, int, int, int, int) { return false; }
bool TLtPainterDC::PaintPixels(const TLxPixels&, const TRect&, const TRect&, const TRect&) { return false; }
bool TLtPainterDC::PrintPixels(const TLxPixels&, const TRect&) { return false; }
