#pragma once

// Integer scaling shared by every layer: MulDiv, and the rule that keeps an image's
// proportions when one side or a box is given.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

// Number * Numerator / Denominator with a 64-bit product, rounded to the nearest integer,
// halves away from zero; -1 for a zero denominator. The product must fit in 64 bits.
constexpr int64_t LxMulDiv64(int64_t Number, int64_t Numerator, int64_t Denominator)
{
  if (Denominator == 0)
    return -1;
  const int64_t Product = Number * Numerator;
  int64_t Quotient = Product / Denominator;
  const int64_t Remainder = Product % Denominator;
  const uint64_t AbsRemainder = Remainder < 0 ? 0 - uint64_t(Remainder) : uint64_t(Remainder);
  const uint64_t AbsDenominator = Denominator < 0 ? 0 - uint64_t(Denominator) : uint64_t(Denominator);
  if (2 * AbsRemainder >= AbsDenominator)
    Quotient += ((Product < 0) != (Denominator < 0)) ? -1 : 1;
  return Quotient;
}

// The same in 32 bits: -1 also when the quotient does not fit.
constexpr int32_t LxMulDiv(int32_t Number, int32_t Numerator, int32_t Denominator)
{
  const int64_t Quotient = LxMulDiv64(Number, Numerator, Denominator);
  return Quotient > INT32_MAX || Quotient < INT32_MIN ? -1 : static_cast<int32_t>(Quotient);
}

// Keeping the proportions of a Width x Height image. A target of 0 is a side not given:
// given only NewWidth the height follows it, given only NewHeight the width follows it;
// given both, the NewWidth x NewHeight box takes the image's proportions, the side that
// would overflow following the other. The two ratios compare as floats, so near a tie it is
// the float comparison that decides which side follows. Sides follow by MulDiv in the width
// of TInt (a zero image side gives -1, so do 32-bit results that do not fit).
template <class TInt>
constexpr void LxKeepProportions(TInt Width, TInt Height, TInt& NewWidth, TInt& NewHeight)
{
  static_assert(std::is_same_v<TInt, int32_t> || std::is_same_v<TInt, int64_t>);
  const auto Scale = [](TInt A, TInt B, TInt C) -> TInt {
    if constexpr (std::is_same_v<TInt, int32_t>)
      return LxMulDiv(A, B, C);
    else
      return LxMulDiv64(A, B, C);
  };
  bool HeightFollows;
  if (NewHeight == 0)
    HeightFollows = true;
  else if (NewWidth == 0)
    HeightFollows = false;
  else
    HeightFollows = static_cast<float>(Width) / static_cast<float>(NewWidth) >
                    static_cast<float>(Height) / static_cast<float>(NewHeight);
  if (HeightFollows)
    NewHeight = Scale(Height, NewWidth, Width);
  else
    NewWidth = Scale(Width, NewHeight, Height);
}

// The preview reduction of a W x H image: c = Round(100 * sqrt(W*H / 1048576)); reduced when
// c > 100, to Round(W*100/c) x Round(H*100/c) (before the resize tool's proportion rule).
// The Lighting, Local contrast and Adjustment previews and halvora-cli share it.
struct TLxPreviewReduction
{
  int32_t Factor = 100;
  bool Reduced = false;
  int32_t Width = 0;
  int32_t Height = 0;
};
inline TLxPreviewReduction LxPreviewReduction(int32_t Width, int32_t Height)
{
  TLxPreviewReduction R;
  R.Width = Width;
  R.Height = Height;
  if (Width <= 0 || Height <= 0)
    return R;
  const double Pixels = static_cast<double>(Width) * static_cast<double>(Height);
  R.Factor = static_cast<int32_t>(std::nearbyint(100.0 * std::sqrt(Pixels / 1048576.0)));
  R.Reduced = R.Factor > 100;
  if (R.Reduced) {
    R.Width = static_cast<int32_t>(std::nearbyint(static_cast<double>(Width) * 100.0 / R.Factor));
    R.Height = static_cast<int32_t>(std::nearbyint(static_cast<double>(Height) * 100.0 / R.Factor));
  }
  return R;
}

// The size of the reduced preview copy of a W x H image: LxPreviewReduction's, then the
// proportions of the image kept, width from the reduced width unless that gives another height
// than the reduced one, then width from the reduced height (at least 1). The image's own size
// when it is not reduced. Every reduced live preview and halvora-cli's contrast measure use it.
inline TLxPreviewReduction LxPreviewSize(int32_t Width, int32_t Height)
{
  TLxPreviewReduction R = LxPreviewReduction(Width, Height);
  if (!R.Reduced)
    return R;
  int32_t W = R.Width, H = 0;
  LxKeepProportions<int32_t>(Width, Height, W, H);
  if (std::max<int32_t>(H, 1) != R.Height) {
    W = 0;
    H = R.Height;
    LxKeepProportions<int32_t>(Width, Height, W, H);
    R.Width = std::max<int32_t>(W, 1);
  }
  return R;
}
