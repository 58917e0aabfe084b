// The local-mean engine's lines, 16 lanes per vector.
#include "tools/tone/QuickAverage.h"
#include "tools/tone/QuickAverageSimd.h"

#pragma GCC target("avx512f,avx512vl,avx512dq,avx512bw")

#define QA_LANES 16
#define QA_NAMESPACE QuickAverageAvx512
#include "tools/tone/QuickAverageKernels.inc"
