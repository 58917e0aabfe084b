// Free rotation's output rows with the baseline instruction set, 2 pixels per vector.
#include "kernels/LxRotation3Simd.h"

#define LXR_LANES 2
#define LXR_NAMESPACE LxRotation3Portable
#include "kernels/LxRotation3Rows.inc"
