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
  // The same samples as doubles, laid out alike (zero outside the row).
  const double* Wide[11][3];
  int32_t Width;
  int32_t Radius;
  const double* Range;    // 256 weights by colour distance
  const double* Spatial;  // (2R+1)^2 weights, row by row
  float* Out;             // Width triples (blue, green, red)
};

#define BS_DECLARE_KERNELS(NS) \
  namespace NS {               \
  void SmoothRow(const TBilateralRowArgs& A); \
  }

BS_DECLARE_KERNELS(BilateralSmoothingAvx2)
BS_DECLARE_KERNELS(BilateralSmoothingAvx512)

#undef BS_DECLARE_KERNELS
