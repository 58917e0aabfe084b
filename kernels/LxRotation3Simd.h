#pragma once

// Vector paths of free rotation's output rows, one namespace per instruction set. A lane is
// one output pixel and runs the single-pixel arithmetic in its order.

#include <cstddef>
#include <cstdint>

#define LXR_DECLARE_ROWS(NS)                                                                    \
  namespace NS {                                                                                \
  /* Pixels per vector: tap tables are padded to a multiple of it.                          */ \
  int Lanes();                                                                                  \
  /* Nearest sample: Offsets[p] is the byte offset of the source pixel, or -1 (white).      */ \
  void NearestRow(const uint8_t* Src, const int32_t* Offsets, int32_t Count, uint8_t* Dst);    \
  /* Kernel average: tap t of pixel p has its source offset and weight at t * Pitch + p;    */ \
  /* Outside[p] set makes the pixel white. Entries up to Count rounded up to Lanes() must   */ \
  /* be readable (weight 0, offset of a valid pixel).                                       */ \
  void KernelRow(const uint8_t* Src, const int32_t* Offsets, const double* Weights,            \
                 size_t Pitch, int Taps, const uint8_t* Outside, int32_t Count, uint8_t* Dst); \
  }

LXR_DECLARE_ROWS(LxRotation3Portable)
LXR_DECLARE_ROWS(LxRotation3Avx2)
LXR_DECLARE_ROWS(LxRotation3Avx512)

#undef LXR_DECLARE_ROWS

// The Hermite filter's weight of source pixel (I, J) for the position (X, Y), worked as the
// plain evaluation does: the distance and the kernel in 80 bits, rounded once to 64 bits; 0
// at a distance of 1 or more.
inline double LxRotation3HermiteTap(long double X, long double Y, int32_t I, int32_t J)
{
  const long double a = X - static_cast<long double>(I), b = Y - static_cast<long double>(J);
  const long double d = __builtin_sqrtl(a * a + b * b);
  const double k = static_cast<double>((2.0L * d - 3.0L) * (d * d) + 1.0L);
  return d < 1.0L ? k : 0.0;
}

// One output row of the Hermite filter, lanes worked in double-double. The positions come
// split: X = RX + AXH + AXL exactly, with RX the nearest integer and AXH the 64-bit rounding
// of X - RX (likewise Y). Every entry up to Count rounded up to the lane count must be
// readable; entries with RX = -1 are outside.
struct TLxRotation3HermiteRow
{
  const uint8_t* Src;
  int32_t Stride;
  int32_t W, H;
  const int32_t* RX;
  const int32_t* RY;
  const double* AXH;
  const double* AXL;
  const double* AYH;
  const double* AYL;
  int32_t Count;
  uint8_t* Dst;
  double* Weights;  // room for 4 x Count rounded up to the lane count
  int32_t* Redo;    // the same
};

#define LXR_DECLARE_HERMITE(NS)                                                                 \
  namespace NS {                                                                                \
  int Lanes();                                                                                  \
  void HermiteRow(const TLxRotation3HermiteRow& Row);                                          \
  }

LXR_DECLARE_HERMITE(LxRotation3HermiteAvx2)
LXR_DECLARE_HERMITE(LxRotation3HermiteAvx512)

#undef LXR_DECLARE_HERMITE
