// The bilateral filter's rows, 16 pixels per vector.
#include "kernels/BilateralSmoothingSimd.h"

#include <cstddef>

#pragma GCC target("avx512f,avx512vl,avx512dq,avx512bw")

#define BS_LANES 16
#define BS_NAMESPACE BilateralSmoothingAvx512
#include "kernels/BilateralSmoothingKernels.inc"
