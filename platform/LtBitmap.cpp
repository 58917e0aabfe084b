#include "platform/LtBitmap.h"

#include <QPainter>
#include <QPaintDevice>

QImage LtWrapPixels(const TLxPixels& Pixels)
{
  if (!Pixels.FBits || Pixels.FPixelFormat != LxPixelFormat24 || Pixels.FWidth <= 0 || Pixels.FHeight <= 0)
    return QImage();
  // Read-only wrapper: QImage never detaches into a copy as long as nobody paints on it.
  return QImage(static_cast<const uchar*>(Pixels.FBits), Pixels.FWidth, Pixels.FHeight, Pixels.FStride,
                QImage::Format_BGR888);
}

bool LtPaintDC(QPainter& Painter, const TLxPixels& Pixels, const TRect& SourceRect, const TRect& DestRect,
               const TRect& ClipRect)
{
  if (!Painter.isActive() || SourceRect.IsEmpty() || DestRect.IsEmpty() || ClipRect.IsEmpty())
    return false;
  // SourceRect is in image coordinates; the wrapper starts at the pixels' own corner.
  TRect inside;
  if (!IntersectRect(inside, SourceRect, Pixels.GetBounds()) || !(inside == SourceRect))
    return false;
  const QImage image = LtWrapPixels(Pixels);
  if (image.isNull())
    return false;
  const QRect source(SourceRect.Left - Pixels.FLeft, SourceRect.Top - Pixels.FTop, SourceRect.Width(),
                     SourceRect.Height());
  Painter.save();
  Painter.setClipRect(LtQRect(ClipRect), Qt::IntersectClip);
  // A straight pixel copy, as the source-copy raster operation of a device context.
  Painter.setCompositionMode(QPainter::CompositionMode_Source);
  Painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  Painter.drawImage(LtQRect(DestRect), image, source);
  Painter.restore();
  return true;
}

bool LtPrintBitmap(QPainter& Painter, const TLxPixels& Pixels, int Left, int Top, int Width, int Height)
{
  if (!Painter.isActive() || Width <= 0 || Height <= 0)
    return false;
  const QImage image = LtWrapPixels(Pixels);
  if (image.isNull())
    return false;
  Painter.save();
  // A printed photograph is scaled smoothly; the printer's resolution hides nothing.
  Painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  Painter.drawImage(QRect(Left, Top, Width, Height), image, image.rect());
  Painter.restore();
  return true;
}

bool TLtPainterDC::PaintPixels(const TLxPixels& Pixels, const TRect& SourceRect, const TRect& DestRect,
                               const TRect& ClipRect)
{
  return FPainter && LtPaintDC(*FPainter, Pixels, SourceRect, DestRect, ClipRect);
}

bool TLtPainterDC::PrintPixels(const TLxPixels& Pixels, const TRect& Rect)
{
  return FPainter && LtPrintBitmap(*FPainter, Pixels, Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
}
