// Free rotation's output rows, 4 pixels per vector.
#include "kernels/LxRotation3Simd.h"

#pragma GCC target("avx2")

#define LXR_GATHER 1
#define LXR_LANES 4
#define LXR_NAMESPACE LxRotation3Avx2
#include "kernels/LxRotation3Rows.inc"
