// The local-mean engine's lines, 4 lanes per vector.
#include "tools/tone/QuickAverage.h"
#include "tools/tone/QuickAverageSimd.h"

#define QA_LANES 4
#define QA_NAMESPACE QuickAveragePortable
#include "tools/tone/QuickAverageKernels.inc"
