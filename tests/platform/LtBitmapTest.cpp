/*
 * Tests how a TLxLTBitmap's pixels reach Qt. MakeImage fills a 4 by 3 buffer, storing bytes as
 * blue, green, red; LtWrapPixels shows that buffer as a QImage over the same memory. Draw paints a
 * source rectangle into a destination rectangle, scaled and clipped, through a TLtPainterDC that
 * wraps a QPainter, and Print scales the whole image into a rectangle. Each check compares canvas
 * pixels with the expected colour or the background.
 */
#include "platform/LtBitmap.h"

#include "kernels/LxLTBitmap.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// 4 x 3 image, every pixel a different colour: red = 40x + 10, green = 60y + 20, blue = 77.
QRgb Colour(int x, int y)
{
  // For example, (3, 2) gives qRgb(130, 140, 77).
  return qRgb(40 * x + 10, 60 * y + 20, 77);
}

void MakeImage(TLxLTBitmap& B)
{
  ASSERT_TRUE(B.SetSize(4, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = B.GetPixels()->PixelPtr(x, y);
      p[0] = uint8_t(qBlue(Colour(x, y)));
      p[1] = uint8_t(qGreen(Colour(x, y)));
      p[2] = uint8_t(qRed(Colour(x, y)));
    }
}

// Blue is 77 in every image colour, so this background can never be mistaken for a painted pixel.
constexpr QRgb kBackground = qRgb(1, 2, 3);

QImage Canvas(int W, int H)
{
  QImage c(W, H, QImage::Format_RGB32);
  c.fill(kBackground);
  return c;
}

}  // namespace

TEST(LtBitmap, WrapsTheMemoryWithoutCopying)
{
  TLxLTBitmap b;
  MakeImage(b);
  const QImage q = LtWrapPixels(*b.GetPixels());
  ASSERT_FALSE(q.isNull());
  EXPECT_EQ(q.constBits(), b.GetPixels()->FBits);
  // 4 pixels of 3 bytes each, with no row padding.
  EXPECT_EQ(q.bytesPerLine(), 12);
  EXPECT_EQ(q.format(), QImage::Format_BGR888);
  EXPECT_EQ(q.pixel(3, 2), Colour(3, 2));
  TLxPixelBuffer other;
  // A 32-bit buffer does not fit the 24-bit format, so no image is made.
  ASSERT_TRUE(other.SetFormat(LxPixelFormat32, TRect(0, 0, 2, 2)));
  EXPECT_TRUE(LtWrapPixels(other).isNull());
}

TEST(LtBitmap, DrawPaintsScaledAndClipped)
{
  TLxLTBitmap b;
  MakeImage(b);
  struct Case
  {
    const char* Name;
    TRect Dest, Source, Clip;
    int Scale;  // destination pixels per source pixel
  };
  // In "1:2 clipped", canvas pixel (4, 2) is inside both rectangles and shows source (0 + 4 / 2, 0
  // + 2 / 2) = (2, 1), which is qRgb(90, 80, 77).
  const Case cases[] = {
    {"1:1", TRect(2, 1, 6, 4), TRect(0, 0, 4, 3), TRect(0, 0, 20, 20), 1},
    {"1:2", TRect(0, 0, 8, 6), TRect(0, 0, 4, 3), TRect(0, 0, 20, 20), 2},
    {"1:2 clipped", TRect(0, 0, 8, 6), TRect(0, 0, 4, 3), TRect(3, 1, 6, 5), 2},
    {"part 1:1", TRect(5, 5, 7, 7), TRect(1, 1, 3, 3), TRect(0, 0, 20, 20), 1},
  };
  for (const Case& c : cases) {
    QImage canvas = Canvas(12, 10);
    {
      QPainter painter(&canvas);
      TLtPainterDC dc(&painter);
      ASSERT_TRUE(b.Draw(&dc, c.Dest, c.Source, c.Clip)) << c.Name;
    }
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x) {
        // Right and Bottom are exclusive edges.
        const bool inDest = x >= c.Dest.Left && x < c.Dest.Right && y >= c.Dest.Top && y < c.Dest.Bottom;
        const bool inClip = x >= c.Clip.Left && x < c.Clip.Right && y >= c.Clip.Top && y < c.Clip.Bottom;
        const QRgb want = inDest && inClip ? Colour(c.Source.Left + (x - c.Dest.Left) / c.Scale,
                                                    c.Source.Top + (y - c.Dest.Top) / c.Scale)
                                           : kBackground;
        ASSERT_EQ(canvas.pixel(x, y), want) << c.Name << " at " << x << "," << y;
      }
  }
}

TEST(LtBitmap, RefusesWhatCannotBePainted)
{
  TLxLTBitmap b;
  MakeImage(b);
  QImage canvas = Canvas(8, 8);
  QPainter painter(&canvas);
  TLtPainterDC dc(&painter);
  // The source 2,2 to 6,6 passes the 4 by 3 image. With the destination of width 0 and the ended
  // painter, no call may paint, which the check of pixel (0, 0) confirms.
  EXPECT_FALSE(b.Draw(&dc, TRect(0, 0, 4, 3), TRect(2, 2, 6, 6), TRect(0, 0, 8, 8)));  // outside the image
  EXPECT_FALSE(b.Draw(&dc, TRect(0, 0, 0, 3), TRect(0, 0, 4, 3), TRect(0, 0, 8, 8)));  // empty destination
  painter.end();
  EXPECT_FALSE(b.Draw(&dc, TRect(0, 0, 4, 3), TRect(0, 0, 4, 3), TRect(0, 0, 8, 8)));  // inactive painter
  EXPECT_EQ(canvas.pixel(0, 0), kBackground);
}

TEST(LtBitmap, PrintScalesTheWholeImageIntoTheRect)
{
  TLxLTBitmap b;
  ASSERT_TRUE(b.SetSize(3, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = b.GetPixels()->PixelPtr(x, y);
      // Stored as blue, green, red, so it reads back as qRgb(50, 100, 200).
      p[0] = 200; p[1] = 100; p[2] = 50;  // uniform, so smoothing cannot change it
    }
  QImage page = Canvas(40, 30);
  {
    QPainter painter(&page);
    TLtPainterDC dc(&painter);
    ASSERT_TRUE(b.Print(&dc, TRect(10, 5, 34, 21)));
  }
  // The rectangle's right and bottom edges are exclusive: (10, 5) and (33, 20) are painted, while
  // (9, 5), (34, 20) and (33, 21) keep the background.
  EXPECT_EQ(page.pixel(10, 5), qRgb(50, 100, 200));
  EXPECT_EQ(page.pixel(33, 20), qRgb(50, 100, 200));
  EXPECT_EQ(page.pixel(22, 12), qRgb(50, 100, 200));
  EXPECT_EQ(page.pixel(9, 5), kBackground);
  EXPECT_EQ(page.pixel(34, 20), kBackground);
  EXPECT_EQ(page.pixel(33, 21), kBackground);
}
