// The local-mean engine's lines, 4 lanes per vector.
#include "kernels/QuickAverage.h"
#include "kernels/QuickAverageSimd.h"

#define QA_LANES 4
#define QA_NAMESPACE QuickAveragePortable
#include "kernels/QuickAverageKernels.inc"
