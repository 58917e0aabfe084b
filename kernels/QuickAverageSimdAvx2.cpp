// The local-mean engine's lines, 8 lanes per vector.
#include "kernels/QuickAverage.h"
#include "kernels/QuickAverageSimd.h"

#pragma GCC target("avx2")

// clang takes no target pragma: its build of this unit widens bytes in the general form.
#if !defined(__clang__)
#include <immintrin.h>
#define QA_WIDEN_BYTES(P) (VI) _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P)))
#endif

#define QA_LANES 8
#define QA_NAMESPACE QuickAverageAvx2
#include "kernels/QuickAverageKernels.inc"
