// The bilateral filter's rows, 8 pixels per vector.
#include "kernels/BilateralSmoothingSimd.h"

#include <cstddef>

#include "kernels/LxSimdTarget.h"
LX_SIMD_TARGET("avx2,fma")

#define BS_LANES 8
#define BS_NAMESPACE BilateralSmoothingAvx2
#include "kernels/BilateralSmoothingKernels.inc"

LX_SIMD_TARGET_END
