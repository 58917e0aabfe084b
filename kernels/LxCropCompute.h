// LxCropCompute: the arithmetic of the crop tool and of halvora-cli's crop: sides ratios from
// the preset items, the ratio constraint for a dragged part of the selection, and the
// rectangles a ratio or a size with a gravity give. Pure integers, no Qt.
#pragma once

#include <cstdint>
#include <string_view>

#include "kernels/LxBitmap.h"

// The parts of a selection a drag can take hold of (0: outside).
enum TLxCropPart : int
{
  CropPartNone = 0,
  CropPartInside = 3,
  CropPartTop = 4,
  CropPartTopRight = 5,
  CropPartRight = 6,
  CropPartBottomRight = 7,
  CropPartBottom = 8,
  CropPartBottomLeft = 9,
  CropPartLeft = 10,
  CropPartTopLeft = 11,
};

// Greatest common divisor by remainders; 0 when both are 0.
int32_t LxGcd(int32_t A, int32_t B);

// A preset item such as "16x10 (1280x800 1440x900 1920x1200)": the integer before the first
// "x" and the digits after it up to the next blank, both divided by their greatest common
// divisor. False, and nothing set, when the item does not start with two positive numbers.
bool LxParseRatioItem(std::string_view Item, int32_t& Width, int32_t& Height);

// The ratio constraint for a drag of Part: the fixed edges stay, the others become k * Rx by
// k * Ry with k from the height (corners, top and bottom) or the width (left and right).
// Rect unchanged for other parts and when either ratio value is below 1.
TRect LxConstrainCropRect(const TRect& Rect, int Part, int32_t Rx, int32_t Ry);

// Rect moved back inside Bounds keeping its size (as far as it fits).
TRect LxShiftInside(const TRect& Rect, const TRect& Bounds);

// The largest Rx:Ry rectangle inside a Width x Height image (the limited side rounded down),
// centred (an odd pixel left over goes to the right and bottom margin). Empty for a ratio or an
// image without area.
TRect LxLargestRatioRect(int32_t Width, int32_t Height, int32_t Rx, int32_t Ry);

enum class TLxGravity : int
{
  Center,
  North,
  South,
  East,
  West,
};

// A W x H rectangle placed in a Width x Height image by Gravity: North touches the top edge,
// South the bottom, East the right, West the left, each centred along that edge; Center in the
// middle. Sides beyond the image are clamped to it. Empty for sides below 1.
TRect LxPlaceRect(int32_t Width, int32_t Height, int32_t W, int32_t H, TLxGravity Gravity);
