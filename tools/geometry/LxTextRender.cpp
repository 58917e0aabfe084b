/*
 * Draws a caption's text white on black, stretches it to a chosen rectangle and blends it into an
 * image with that bitmap as the alpha mask; it also finds caption fonts and parses caption
 * colours. LxRenderTextBitmap paints into a 96-dpi QImage and copies it into a 24-bit buffer in
 * blue-green-red byte order. LxStretchTextBitmap resizes that buffer with a tent filter.
 * LxBlendCaption reads each mask pixel's blue byte as alpha. Blending wants blue in the low byte,
 * so platform colours and parsed hex values both go through BlendColor.
 */
#include "tools/geometry/LxTextRender.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// 96 dots per inch in dots per metre, as QImage stores it (rounds back to 96).
constexpr int DotsPerMetre = 3780;

// The tent filter: the text's edges stay soft without the ringing of a sinc kernel.
class TTentResampler : public TPixelResampler
{
public:
  bool NeedsClamping() const override { return false; }
  // Weight falls linearly from 1 at the sample to 0 one pixel away: X = 0.25 gives 0.75, and X =
  // 1.5 gives 0.
  double Filter(double X) const override
  {
    X = std::fabs(X);
    return X < 1.0 ? 1.0 - X : 0.0;
  }
  double Radius() const override { return 1.0; }
};

// Platform colour value (red low) to the blend's order (blue low).
uint32_t BlendColor(uint32_t Color)
{
  // Swaps the low and high bytes and keeps the middle one, so 0x0000FF becomes 0xFF0000; bits
  // above 23 are dropped, and applying it twice gives the colour back.
  return ((Color & 0xFF) << 16) | (Color & 0xFF00) | ((Color >> 16) & 0xFF);
}

}  // namespace

const QStringList& LxCaptionFontFamilies()
{
  static const QStringList Families = {
      QStringLiteral("Times New Roman"), QStringLiteral("Verdana"),         QStringLiteral("Arial"),
      QStringLiteral("Courier New"),     QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif"),
      QStringLiteral("DejaVu Sans"),     QStringLiteral("Liberation Sans"),  QStringLiteral("Liberation Mono"),
      QStringLiteral("DejaVu Sans Mono"),
  };
  return Families;
}

QString LxInstalledFontFamily(const QString& Family)
{
  // Blank input returns empty before the database is asked; the first case-insensitive match is
  // returned as the database spells it.
  if (Family.trimmed().isEmpty())
    return {};
  const QStringList Installed = QFontDatabase::families();
  for (const QString& F : Installed)
    if (F.compare(Family.trimmed(), Qt::CaseInsensitive) == 0)
      return F;
  return {};
}

QString LxDefaultCaptionFont()
{
  // List order decides: the first family that is installed wins.
  for (const QString& F : LxCaptionFontFamilies()) {
    const QString Installed = LxInstalledFontFamily(F);
    if (!Installed.isEmpty())
      return Installed;
  }
  return {};
}

QFont LxCaptionFont(const QString& Family, int32_t Size, int32_t Style)
{
  QFont Font;
  if (!Family.isEmpty())
    Font.setFamily(Family);
  // A size of 0 or less becomes 1 point, because a point size must be positive.
  Font.setPointSize(std::max(1, Size));
  Font.setBold((Style & LxTextBold) != 0);
  Font.setItalic((Style & LxTextItalic) != 0);
  Font.setUnderline((Style & LxTextUnderline) != 0);
  Font.setStrikeOut((Style & LxTextStrikeout) != 0);
  // The same glyphs on every display: grey antialiasing, no hinting, no font merging from
  // whatever else happens to be installed beyond fontconfig's own choice.
  Font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
  Font.setHintingPreference(QFont::PreferNoHinting);
  Font.setKerning(true);
  return Font;
}

bool LxRenderTextBitmap(const QStringList& Lines, const QFont& Font, TLxPixelBuffer& Bitmap)
{
  Bitmap.Clear();
  // The metrics of the device drawn on: a 96-dpi image.
  QImage Probe(1, 1, QImage::Format_RGB32);
  Probe.setDotsPerMeterX(DotsPerMetre);
  Probe.setDotsPerMeterY(DotsPerMetre);
  const QFontMetrics Metrics(Font, &Probe);
  const int LineHeight = std::max(1, Metrics.height());
  int Last = -1;
  int Width = 0;
  // Walking backwards, the first non-empty line found is the last one drawn, so trailing empty
  // lines add no height; Width is the widest advance of any line.
  for (int I = static_cast<int>(Lines.size()) - 1; I >= 0; --I) {
    if (Lines[I].isEmpty())
      continue;
    if (Last < 0)
      Last = I;
    Width = std::max(Width, Metrics.horizontalAdvance(Lines[I]));
  }
  // With no text, Bitmap stays cleared and the result is still success.
  if (Last < 0 || Width <= 0)
    return true;
  // Empty lines before Last keep their slot: for {"a", "", "b", ""}, Last is 2 and the height is
  // three line heights.
  const int Height = (Last + 1) * LineHeight;
  if (!Bitmap.SetFormat(LxPixelFormat24, TRect(0, 0, Width, Height)) || !Bitmap.FBits)
    return false;

  QImage Image(Width, Height, QImage::Format_RGB32);
  if (Image.isNull()) {
    Bitmap.Clear();
    return false;
  }
  Image.setDotsPerMeterX(DotsPerMetre);
  Image.setDotsPerMeterY(DotsPerMetre);
  // With white on black, each channel holds the antialiased coverage of a pixel.
  Image.fill(Qt::black);
  {
    QPainter P(&Image);
    P.setRenderHint(QPainter::TextAntialiasing, true);
    P.setFont(Font);
    P.setPen(Qt::white);
    for (int I = 0; I <= Last; ++I)
      if (!Lines[I].isEmpty())
        P.drawText(QPoint(0, I * LineHeight + Metrics.ascent()), Lines[I]);
  }
  for (int Y = 0; Y < Height; ++Y) {
    const auto* Source = reinterpret_cast<const QRgb*>(Image.constScanLine(Y));
    uint8_t* Dest = Bitmap.PixelPtr(0, Y);
    // QRgb channels are stored three bytes per pixel as blue, green, red; the fourth byte is
    // dropped.
    for (int X = 0; X < Width; ++X) {
      Dest[3 * X] = static_cast<uint8_t>(qBlue(Source[X]));
      Dest[3 * X + 1] = static_cast<uint8_t>(qGreen(Source[X]));
      Dest[3 * X + 2] = static_cast<uint8_t>(qRed(Source[X]));
    }
  }
  return true;
}

bool LxStretchTextBitmap(const TLxPixels& Text, int32_t Width, int32_t Height, TLxPixelBuffer& Stretched)
{
  Stretched.Clear();
  if (!Text.FBits || Text.FWidth <= 0 || Text.FHeight <= 0 || Width <= 0 || Height <= 0)
    return true;
  const TRect Rect(0, 0, Width, Height);
  if (!Stretched.SetFormat(LxPixelFormat24, Rect) || !Stretched.FBits)
    return false;
  const TRect Source = Text.GetBounds();
  if (Width == Text.FWidth && Height == Text.FHeight) {
    Stretched.CopyRect(0, 0, Source, Text);
    return true;
  }
  Resample(Stretched, Rect, Rect, TTentResampler(), Source, Text);
  return true;
}

void LxBlendCaption(TLxPixels& Image, const TLxPixels& Mask, const TLxCaptionBlend& Blend)
{
  const TRect& R = Blend.Rect;
  if (!Image.FBits || !Mask.FBits || Mask.FWidth != R.Width() || Mask.FHeight != R.Height() || R.IsEmpty())
    return;
  TRect Clip;
  if (!IntersectRect(Clip, R, Image.GetBounds()))
    return;
  const uint32_t Chosen = BlendColor(Blend.Color);
  for (int32_t Y = Clip.Top; Y < Clip.Bottom; ++Y) {
    // Mirroring flips within the unclipped rectangle: with MirrorY, image row R.Top reads mask row
    // R.Height()-1, so clipping does not shift the text.
    const int32_t MaskY = Blend.MirrorY ? R.Bottom - Y - 1 : Y - R.Top;
    const uint8_t* MaskRow = Mask.PixelPtr(Mask.FLeft, Mask.FTop + MaskY);
    uint8_t* Pixel = Image.PixelPtr(Clip.Left, Y);
    for (int32_t X = Clip.Left; X < Clip.Right; ++X, Pixel += 3) {
      const int32_t MaskX = Blend.MirrorX ? R.Right - X - 1 : X - R.Left;
      // The mask is grey, so its blue byte serves as the alpha.
      const int Alpha = MaskRow[3 * MaskX];
      if (Alpha == 0)
        continue;
      uint32_t Color = Chosen;
      // Inverted mode works per channel: 255 minus the value, or with MaxInverse a threshold at
      // 128 (100 becomes 255, 200 becomes 0). The bytes keep the image's own order.
      if (Blend.ColorMode == 1) {
        uint8_t C[3];
        for (int I = 0; I < 3; ++I)
          C[I] = Blend.MaxInverse ? (Pixel[I] < 128 ? 255 : 0) : static_cast<uint8_t>(255 - Pixel[I]);
        Color = C[0] | (uint32_t(C[1]) << 8) | (uint32_t(C[2]) << 16);
      }
      BlendPixel(Pixel, Alpha, Color);
    }
  }
}

bool LxParseCaptionColor(const QString& Text, uint32_t& Color)
{
  QString T = Text.trimmed();
  if (T.startsWith(QLatin1Char('#')))
    T.remove(0, 1);
  // Exactly six hex digits are required after an optional '#': "#ff8000" passes, while "ff80" and
  // "0xff8000" fail.
  if (T.size() != 6 || !std::all_of(T.begin(), T.end(), [](QChar C) { return C.isDigit() || (C.toLower() >= QLatin1Char('a') && C.toLower() <= QLatin1Char('f')); }))
    return false;
  bool Ok = false;
  // "ff8000" reads as 0xFF8000 with red high; the swap below turns it into 0x0080FF.
  const uint32_t RGB = T.toUInt(&Ok, 16);
  if (!Ok)
    return false;
  Color = BlendColor(RGB);  // the same swap turns red-high into red-low
  return true;
}
