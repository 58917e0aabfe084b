// LxTextRender: a caption's pixels, shared by the text tool and halvora-cli.
//
// A caption is drawn once at its font size, white on black (the text bitmap), stretched to the
// rectangle the user chose and used there as the alpha mask that blends the caption's colour
// into the image. Fonts come from fontconfig; the drawing is grey-scale antialiased without
// hinting and at a fixed 96 dots per inch, so the program and halvora-cli, on whatever display
// or none, give the same bytes. Kept free of widgets for halvora-cli (it needs a
// QGuiApplication for the fonts).
#pragma once

#include "kernels/LxBitmap.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <cstdint>

// Style bits of a caption's font.
enum : int32_t
{
  LxTextBold = 1,
  LxTextItalic = 2,
  LxTextUnderline = 4,
  LxTextStrikeout = 8,
};

// How the caption is blended into the image.
struct TLxCaptionBlend
{
  TRect Rect;              // image coordinates; may reach beyond the image
  bool MirrorX = false;    // left-right
  bool MirrorY = false;    // top-bottom
  int32_t ColorMode = 0;   // 0: Color; 1: the inverted image colour
  uint32_t Color = 0;      // platform colour value: red in the low byte, blue in bits 16-23
  bool MaxInverse = false; // inverted mode: each channel to 0 or 255
};

// The families tried, in order, for the default caption font: the four classic names first,
// then the free families that stand in for them on Linux.
const QStringList& LxCaptionFontFamilies();
// The first of LxCaptionFontFamilies that is installed; empty when none is.
QString LxDefaultCaptionFont();
// The installed family of that name (any case), in the database's spelling; empty when unknown.
QString LxInstalledFontFamily(const QString& Family);

// The caption's font: Family (none: the application default), Size points, Style bits.
QFont LxCaptionFont(const QString& Family, int32_t Size, int32_t Style);

// The memo's lines drawn white on black in Font, one line height ("Wy") apart. Trailing empty
// lines are dropped; an empty line between two gives a gap. With no non-empty line Bitmap is
// left without bounds (no text). False only when the memory was refused.
bool LxRenderTextBitmap(const QStringList& Lines, const QFont& Font, TLxPixelBuffer& Bitmap);

// Text bitmap stretched to Width x Height (equal sizes copy it). Stretched is left without
// bounds for an empty text bitmap or size. False only when the memory was refused.
bool LxStretchTextBitmap(const TLxPixels& Text, int32_t Width, int32_t Height, TLxPixelBuffer& Stretched);

// Blends the caption into Image over Blend.Rect clipped to Image, Mask (Blend.Rect's size) giving
// alpha in its blue byte. Nothing for an empty mask or one of another size.
void LxBlendCaption(TLxPixels& Image, const TLxPixels& Mask, const TLxCaptionBlend& Blend);

// "#RRGGBB" (the '#' optional) to a platform colour value; false and Color unchanged otherwise.
bool LxParseCaptionColor(const QString& Text, uint32_t& Color);
