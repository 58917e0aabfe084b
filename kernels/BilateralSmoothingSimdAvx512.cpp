// The bilateral filter's rows, 16 pixels per vector.
#include "kernels/BilateralSmoothingSimd.h"

#include <cstddef>

#include "kernels/LxSimdTarget.h"
LX_SIMD_TARGET("avx512f,avx512vl,avx512dq,avx512bw")

#define BS_LANES 16
#define BS_NAMESPACE BilateralSmoothingAvx512
#include "kernels/BilateralSmoothingKernels.inc"

LX_SIMD_TARGET_END
