// The bilateral filter's rows, 16 pixels per vector.
#include "kernels/BilateralSmoothingSimd.h"

#include <cstddef>

#include "kernels/LxSimdTarget.h"
LX_SIMD_TARGET("avx512f,avx512vl,avx512dq,avx512bw")

// The intrinsics' placeholders for unused lanes read as uninitialised to GCC 12.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define BS_LANES 16
#define BS_NAMESPACE BilateralSmoothingAvx512
#include "kernels/BilateralSmoothingKernels.inc"

LX_SIMD_TARGET_END
