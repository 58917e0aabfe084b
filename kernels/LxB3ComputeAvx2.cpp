// The Lighting / Local contrast per-pixel steps, 8 lanes per vector, for processors with
// AVX2 and FMA only: row masks as vectors of all-ones lanes, lane choices by blends.
// (Lighting's gain divides: the approximate reciprocal here is too coarse for one
// refinement.)
#include "kernels/LxB3ComputeSimd.h"

#include <cstring>
#include <memory>

#ifdef LX_B3_VECTOR_PATHS

#include "kernels/LxSimdTarget.h"
LX_SIMD_TARGET("avx2,fma")

#include <immintrin.h>

namespace LxB3ComputeAvx2 {
namespace {

constexpr int L = 8;
typedef __m256 VF;
typedef __m256i VI;
typedef __m256i VM;
typedef int32_t TTail;

inline VF SplatF(float X) { return _mm256_set1_ps(X); }
inline VI SplatI(int32_t X) { return _mm256_set1_epi32(X); }
inline VF ZeroF() { return _mm256_setzero_ps(); }
inline VI ZeroI() { return _mm256_setzero_si256(); }

inline VF Add(VF A, VF B) { return _mm256_add_ps(A, B); }
inline VF Sub(VF A, VF B) { return _mm256_sub_ps(A, B); }
inline VF Mul(VF A, VF B) { return _mm256_mul_ps(A, B); }
// A * B + C rounded once.
inline VF MulAdd(VF A, VF B, VF C) { return _mm256_fmadd_ps(A, B, C); }
// B where either is not a number, as the instructions do.
inline VF Min(VF A, VF B) { return _mm256_min_ps(A, B); }
inline VF Max(VF A, VF B) { return _mm256_max_ps(A, B); }
// Target / D, correctly rounded.
inline VF Quotient(VF Target, VF D) { return _mm256_div_ps(Target, D); }

inline VF ToFloat(VI A) { return _mm256_cvtepi32_ps(A); }
// To the nearest integer, halves to even (the default rounding).
inline VI RoundToInt(VF A) { return _mm256_cvtps_epi32(A); }

inline VI And(VI A, VI B) { return _mm256_and_si256(A, B); }
inline VI Or(VI A, VI B) { return _mm256_or_si256(A, B); }
inline VI MaxU8(VI A, VI B) { return _mm256_max_epu8(A, B); }
template <int N>
inline VI ShiftRight(VI A)
{
  return _mm256_srli_epi32(A, N);
}
template <int N>
inline VI ShiftLeft(VI A)
{
  return _mm256_slli_epi32(A, N);
}

inline VM CmpLt(VF A, VF B) { return _mm256_castps_si256(_mm256_cmp_ps(A, B, _CMP_LT_OQ)); }
inline VM CmpGt(VF A, VF B) { return _mm256_castps_si256(_mm256_cmp_ps(A, B, _CMP_GT_OQ)); }
inline VM CmpEq(VF A, VF B) { return _mm256_castps_si256(_mm256_cmp_ps(A, B, _CMP_EQ_OQ)); }
// Not A >= B: also where either is not a number.
inline VM CmpNge(VF A, VF B) { return _mm256_castps_si256(_mm256_cmp_ps(A, B, _CMP_NGE_UQ)); }
inline VF Select(VM M, VF IfSet, VF Otherwise) { return _mm256_blendv_ps(Otherwise, IfSet, _mm256_castsi256_ps(M)); }
inline uint32_t LaneBits(VM M) { return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(M))); }
// Lanes [0, N) for N of 0..8.
inline VM FirstLanes(int N)
{
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(N), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

inline VF LoadMasked(const float* P, VM M) { return _mm256_maskload_ps(P, M); }
inline void StoreInts(int32_t* P, VI A) { _mm256_store_si256(reinterpret_cast<__m256i*>(P), A); }
inline VI LoadInts(const int32_t* P) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(P)); }

// The largest |Y - round(Y)| so far, kept as bits (see the 16-lane form).
inline VI NearMax(VI Near, VF Y)
{
  const VF d = _mm256_sub_ps(Y, _mm256_round_ps(Y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  return _mm256_max_epu32(Near, _mm256_and_si256(_mm256_castps_si256(d), _mm256_set1_epi32(0x7fffffff)));
}

// Lanes whose gathered distance exceeds Limit (or is not a number). The bits of numbers
// without sign stay below 2^31, so the signed comparison serves.
inline uint32_t BeyondLimit(VI Near, float Limit)
{
  return static_cast<uint32_t>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(Near, _mm256_castps_si256(_mm256_set1_ps(Limit))))));
}

// 8 x 8 dwords transposed in place: R[i] lane j becomes R[j] lane i.
inline void Transpose(VI* R)
{
  __m256 t[8], u[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_ps(_mm256_castsi256_ps(R[2 * i]), _mm256_castsi256_ps(R[2 * i + 1]));
    t[2 * i + 1] = _mm256_unpackhi_ps(_mm256_castsi256_ps(R[2 * i]), _mm256_castsi256_ps(R[2 * i + 1]));
  }
  for (int i = 0; i < 2; ++i) {
    u[4 * i] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0x44);
    u[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0xee);
    u[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0x44);
    u[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0xee);
  }
  for (int i = 0; i < 4; ++i) {
    R[i] = _mm256_castps_si256(_mm256_permute2f128_ps(u[i], u[i + 4], 0x20));
    R[i + 4] = _mm256_castps_si256(_mm256_permute2f128_ps(u[i], u[i + 4], 0x31));
  }
}

// The last piece of a tile row, N of 1..32 bytes.
inline TTail TailOf(int32_t N) { return N; }
inline VI LoadPiece(const uint8_t* P) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)); }
inline VI LoadPart(const uint8_t* P, TTail N)
{
  if (N == 32)
    return LoadPiece(P);
  alignas(32) uint8_t tail[32] = {};
  std::memcpy(tail, P, N);
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
}

// Bytes [0, N) of a tile row from its pieces R[0], R[Stride], ...
inline void StoreRow(uint8_t* P, const VI* R, int Stride, int32_t N, TTail)
{
  const int pieces = (N + 31) / 32;
  for (int j = 0; j < pieces; ++j) {
    const VI r = R[j * Stride];
    if (32 * j + 32 <= N) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(P + 32 * j), r);
    } else {
      alignas(32) uint8_t tail[32];
      _mm256_store_si256(reinterpret_cast<__m256i*>(tail), r);
      std::memcpy(P + 32 * j, tail, N - 32 * j);
    }
  }
}

// Samples of 8 rows into an engine line.
// The first Count lanes (0..255 each) as bytes.
inline void StoreByteSamples(uint8_t* Line, VI V, int32_t Count)
{
  const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(V), _mm256_extracti128_si256(V, 1));
  const __m128i bytes = _mm_packus_epi16(words, words);
  if (Count >= L) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Line), bytes);
  } else {
    alignas(16) uint8_t b[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), bytes);
    std::memcpy(Line, b, static_cast<size_t>(Count));
  }
}

inline void StoreSamples(float* Line, VF V, VM Rows, bool Whole)
{
  if (Whole)
    _mm256_storeu_ps(Line, V);
  else
    _mm256_maskstore_ps(Line, Rows, V);
}

// Nothing is streamed here.
inline void StreamFence() {}

}  // namespace
}  // namespace LxB3ComputeAvx2

#define LX_B3_NAMESPACE LxB3ComputeAvx2
#include "kernels/LxB3ComputeKernels.inc"

LX_SIMD_TARGET_END

#endif
