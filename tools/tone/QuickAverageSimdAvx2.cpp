// The local-mean engine's lines, 8 lanes per vector.
#include "tools/tone/QuickAverage.h"
#include "tools/tone/QuickAverageSimd.h"

#pragma GCC target("avx2")

#define QA_LANES 8
#define QA_NAMESPACE QuickAverageAvx2
#include "tools/tone/QuickAverageKernels.inc"
