// The Hermite filter's output rows, 8 pixels per vector.
#include "kernels/LxRotation3Simd.h"

#include "kernels/LxSimdTarget.h"
LX_SIMD_TARGET("avx512f,avx512bw,avx512dq,avx512vl,fma")

#define LXR_LANES 8
#define LXR_NAMESPACE LxRotation3HermiteAvx512
#include "kernels/LxRotation3Hermite.inc"

LX_SIMD_TARGET_END
