/*
 * Integer geometry for crop selections, with no shared state. LxParseRatioItem turns a preset text
 * into a reduced ratio and LxConstrainCropRect snaps a dragged rectangle to that ratio.
 * LxShiftInside pushes a rectangle back inside the image, and LxLargestRatioRect and LxPlaceRect
 * compute starting rectangles from a ratio or a size.
 */
#include "kernels/LxCropCompute.h"

#include <algorithm>

int32_t LxGcd(int32_t A, int32_t B)
{
  // Signs are dropped, so the result is never negative. For example, LxGcd(-12, 18) runs through
  // the pairs 12,18 then 18,12 then 12,6 then 6,0 and returns 6.
  A = A < 0 ? -A : A;
  B = B < 0 ? -B : B;
  while (B != 0) {
    const int32_t R = A % B;
    A = B;
    B = R;
  }
  return A;
}

namespace {

// Digits from Pos on; false without any or beyond 65535.
bool ReadNumber(std::string_view Text, size_t& Pos, int32_t& Value)
{
  const size_t Start = Pos;
  int64_t V = 0;
  while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') {
    V = V * 10 + (Text[Pos] - '0');
    // Stopping as soon as the value passes 65535 keeps V far from overflow, however many digits
    // follow.
    if (V > 65535)
      return false;
    ++Pos;
  }
  Value = static_cast<int32_t>(V);
  return Pos > Start;
}

}  // namespace

bool LxParseRatioItem(std::string_view Item, int32_t& Width, int32_t& Height)
{
  size_t Pos = 0;
  int32_t W = 0, H = 0;
  if (!ReadNumber(Item, Pos, W) || Pos >= Item.size() || Item[Pos] != 'x')
    return false;
  ++Pos;
  // The second number must end the item or be followed by a blank, so "16x10 (1280x800)" reads 16
  // and 10.
  if (!ReadNumber(Item, Pos, H) || (Pos < Item.size() && Item[Pos] != ' '))
    return false;
  // An item such as "0x5" parses but is refused here, which also keeps LxGcd from returning 0. For
  // example, "1920x1080" gives G = 120 and the ratio 16:9.
  if (W < 1 || H < 1)
    return false;
  const int32_t G = LxGcd(W, H);
  Width = W / G;
  Height = H / G;
  return true;
}

TRect LxConstrainCropRect(const TRect& Rect, int Part, int32_t Rx, int32_t Ry)
{
  if (Rx < 1 || Ry < 1)
    return Rect;
  TRect R = Rect;
  switch (Part) {
    case CropPartTop:
    case CropPartTopRight: {
      // K is the largest whole multiple of the ratio that fits the current height. For example,
      // height 100 at 16:9 gives K = 11, so the rectangle becomes 176 x 99 with the bottom edge
      // kept.
      const int32_t K = R.Height() / Ry;
      R.Top = R.Bottom - K * Ry;
      R.Right = R.Left + K * Rx;
      break;
    }
    case CropPartBottomRight:
    case CropPartBottom: {
      const int32_t K = R.Height() / Ry;
      R.Bottom = R.Top + K * Ry;
      R.Right = R.Left + K * Rx;
      break;
    }
    case CropPartBottomLeft: {
      const int32_t K = R.Height() / Ry;
      R.Bottom = R.Top + K * Ry;
      R.Left = R.Right - K * Rx;
      break;
    }
    case CropPartTopLeft: {
      const int32_t K = R.Height() / Ry;
      R.Top = R.Bottom - K * Ry;
      R.Left = R.Right - K * Rx;
      break;
    }
    case CropPartRight: {
      const int32_t K = R.Width() / Rx;
      R.Right = R.Left + K * Rx;
      R.Top = R.Bottom - K * Ry;
      break;
    }
    case CropPartLeft: {
      const int32_t K = R.Width() / Rx;
      R.Left = R.Right - K * Rx;
      R.Top = R.Bottom - K * Ry;
      break;
    }
    default:
      break;
  }
  return R;
}

TRect LxShiftInside(const TRect& Rect, const TRect& Bounds)
{
  int32_t DX = 0, DY = 0;
  // Right is tested first and left last. When Rect is wider than Bounds, the left edge wins and
  // the excess hangs over the right.
  if (Rect.Right > Bounds.Right)
    DX = Bounds.Right - Rect.Right;
  if (Rect.Left + DX < Bounds.Left)
    DX = Bounds.Left - Rect.Left;
  if (Rect.Bottom > Bounds.Bottom)
    DY = Bounds.Bottom - Rect.Bottom;
  if (Rect.Top + DY < Bounds.Top)
    DY = Bounds.Top - Rect.Top;
  return OffsetRect(Rect, DX, DY);
}

TRect LxLargestRatioRect(int32_t Width, int32_t Height, int32_t Rx, int32_t Ry)
{
  if (Width < 1 || Height < 1 || Rx < 1 || Ry < 1)
    return TRect();
  // The side that limits: Width / Rx against Height / Ry, compared without division.
  int64_t W = 0, H = 0;
  // For example, 1000 x 1000 at 16:9: 1000*9 <= 1000*16, so W = 1000 and H = 562 (562.5 rounded
  // down), placed at top (1000 - 562) / 2 = 219.
  if (static_cast<int64_t>(Width) * Ry <= static_cast<int64_t>(Height) * Rx) {
    W = Width;
    H = static_cast<int64_t>(Width) * Ry / Rx;
  } else {
    H = Height;
    W = static_cast<int64_t>(Height) * Rx / Ry;
  }
  if (W < 1 || H < 1)
    return TRect();
  const int32_t L = static_cast<int32_t>((Width - W) / 2);
  const int32_t T = static_cast<int32_t>((Height - H) / 2);
  return TRect(L, T, L + static_cast<int32_t>(W), T + static_cast<int32_t>(H));
}

TRect LxPlaceRect(int32_t Width, int32_t Height, int32_t W, int32_t H, TLxGravity Gravity)
{
  if (W < 1 || H < 1 || Width < 1 || Height < 1)
    return TRect();
  // Clamping happens before placing, so an oversized side covers the whole image along that axis.
  W = std::min(W, Width);
  H = std::min(H, Height);
  int32_t L = (Width - W) / 2;
  int32_t T = (Height - H) / 2;
  switch (Gravity) {
    case TLxGravity::North:
      T = 0;
      break;
    case TLxGravity::South:
      T = Height - H;
      break;
    case TLxGravity::East:
      L = Width - W;
      break;
    case TLxGravity::West:
      L = 0;
      break;
    case TLxGravity::Center:
      break;
  }
  return TRect(L, T, L + W, T + H);
}
