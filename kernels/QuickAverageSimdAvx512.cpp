// The local-mean engine's lines, 16 lanes per vector.
#include "kernels/QuickAverage.h"
#include "kernels/QuickAverageSimd.h"

#pragma GCC target("avx512f,avx512vl,avx512dq,avx512bw")

#if !defined(__clang__)
// The compiler's own intrinsics leave lanes "undefined" on purpose and then warn about them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#define QA_NATIVE_AVX512 1
#endif

// clang takes no target pragma: its build of this unit widens bytes in the general form.
#if !defined(__clang__)
#include <immintrin.h>
#define QA_WIDEN_BYTES(P) (VI) _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)))
#endif

#define QA_LANES 16
#define QA_NAMESPACE QuickAverageAvx512
#include "kernels/QuickAverageKernels.inc"
