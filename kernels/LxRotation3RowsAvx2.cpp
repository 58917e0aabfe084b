// Free rotation's output rows, 4 pixels per vector.
#include "kernels/LxRotation3Simd.h"

#include "kernels/LxSimdTarget.h"
LX_SIMD_TARGET("avx2")

#define LXR_GATHER 1
#define LXR_LANES 4
#define LXR_NAMESPACE LxRotation3Avx2
#include "kernels/LxRotation3Rows.inc"

LX_SIMD_TARGET_END
