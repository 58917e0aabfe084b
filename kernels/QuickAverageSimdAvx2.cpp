// The local-mean engine's lines, 8 lanes per vector.
#include "kernels/QuickAverage.h"
#include "kernels/QuickAverageSimd.h"

#pragma GCC target("avx2")

#define QA_LANES 8
#define QA_NAMESPACE QuickAverageAvx2
#include "kernels/QuickAverageKernels.inc"
