// The Hermite filter's output rows, 4 pixels per vector.
#include "kernels/LxRotation3Simd.h"

#include "kernels/LxSimdTarget.h"
LX_SIMD_TARGET("avx2,fma")

#define LXR_LANES 4
#define LXR_NAMESPACE LxRotation3HermiteAvx2
#include "kernels/LxRotation3Hermite.inc"

LX_SIMD_TARGET_END
