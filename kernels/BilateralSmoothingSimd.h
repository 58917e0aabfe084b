#pragma once

// Vector paths of the bilateral filter, one namespace per instruction set. Each lane is one
// result pixel and runs exactly the scalar order of the window's taps.

#include <cstdint>

struct TBilateralRowArgs
{
  // Per window row (0..2R, top to bottom) and channel (blue, green, red): the row's samples
  // from column 0, with R columns before it and R + 16 after it readable and zero;
  // null for rows outside the image.
  const float* Planes[11][3];
  // The same samples as bytes, with R columns before and R + 64 after readable (zero).
  const uint8_t* Bytes[11][3];
  int32_t Width;
  int32_t Radius;
  const double* Range;    // 256 weights by colour distance
  const double* Spatial;  // (2R+1)^2 weights, row by row
  // For the vector paths' fast form: the weights of distances below FastLimit (at most 32),
  // split into a high part of 16 bits and the rest rounded to float, such that for every whole
  // sample n 0..255 the float n * high, fused with n * rest, gives the rounded double product.
  // FastLimit 0 leaves every tap to the double products.
  const float* RangeHigh;
  const float* RangeRest;
  int32_t FastLimit;
  // The centre's weight split alike, when CentreSplit.
  float CentreHigh, CentreRest;
  bool CentreSplit;
  float* Out;             // Width triples (blue, green, red)
  // When set, the result goes here instead, as Width 24-bit pixels (blue, green, red), each
  // component rounded halves to even and clamped to 0..255 as the grids' store does.
  uint8_t* OutBytes;
};

#define BS_DECLARE_KERNELS(NS) \
  namespace NS {               \
  void SmoothRow(const TBilateralRowArgs& A); \
  /* Width triples to the blue, green and red planes, as floats and as bytes. */ \
  void SplitRow(const float* Triples, int32_t Width, float* const* Planes, uint8_t* const* Bytes); \
  /* Width 24-bit pixels to the same planes. */ \
  void SplitPixels(const uint8_t* Pixels, int32_t Width, float* const* Planes, uint8_t* const* Bytes); \
  }

BS_DECLARE_KERNELS(BilateralSmoothingAvx2)
BS_DECLARE_KERNELS(BilateralSmoothingAvx512)

#undef BS_DECLARE_KERNELS
