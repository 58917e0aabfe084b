// The Lighting / Local contrast per-pixel steps, 16 lanes per vector: row masks in mask
// registers, rows written past the caches.
#include "kernels/LxB3ComputeSimd.h"

#include <cstring>
#include <memory>

#ifdef LX_B3_VECTOR_PATHS

#include "kernels/LxSimdTarget.h"
LX_SIMD_TARGET("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,fma")

// The intrinsics' placeholders for unused lanes read as uninitialised to GCC 12.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace LxB3ComputeAvx512 {
namespace {

constexpr int L = 16;
typedef __m512 VF;
typedef __m512i VI;
typedef __mmask16 VM;
typedef __mmask64 TTail;

inline VF SplatF(float X) { return _mm512_set1_ps(X); }
inline VI SplatI(int32_t X) { return _mm512_set1_epi32(X); }
inline VF ZeroF() { return _mm512_setzero_ps(); }
inline VI ZeroI() { return _mm512_setzero_si512(); }

inline VF Add(VF A, VF B) { return _mm512_add_ps(A, B); }
inline VF Sub(VF A, VF B) { return _mm512_sub_ps(A, B); }
inline VF Mul(VF A, VF B) { return _mm512_mul_ps(A, B); }
// A * B + C rounded once.
inline VF MulAdd(VF A, VF B, VF C) { return _mm512_fmadd_ps(A, B, C); }
// B where either is not a number, as the instructions do.
inline VF Min(VF A, VF B) { return _mm512_min_ps(A, B); }
inline VF Max(VF A, VF B) { return _mm512_max_ps(A, B); }
// Target / D from the approximate reciprocal refined once.
inline VF Quotient(VF Target, VF D)
{
  const VF r0 = _mm512_rcp14_ps(D);
  const VF e = _mm512_fnmadd_ps(D, r0, _mm512_set1_ps(1.0f));
  const VF r1 = _mm512_fmadd_ps(r0, e, r0);
  return _mm512_mul_ps(r1, Target);
}

inline VF ToFloat(VI A) { return _mm512_cvtepi32_ps(A); }
// To the nearest integer, halves to even.
inline VI RoundToInt(VF A) { return _mm512_cvt_roundps_epi32(A, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }

inline VI And(VI A, VI B) { return _mm512_and_si512(A, B); }
inline VI Or(VI A, VI B) { return _mm512_or_si512(A, B); }
inline VI MaxU8(VI A, VI B) { return _mm512_max_epu8(A, B); }
template <int N>
inline VI ShiftRight(VI A)
{
  return _mm512_srli_epi32(A, N);
}
template <int N>
inline VI ShiftLeft(VI A)
{
  return _mm512_slli_epi32(A, N);
}

inline VM CmpLt(VF A, VF B) { return _mm512_cmp_ps_mask(A, B, _CMP_LT_OQ); }
inline VM CmpGt(VF A, VF B) { return _mm512_cmp_ps_mask(A, B, _CMP_GT_OQ); }
inline VM CmpEq(VF A, VF B) { return _mm512_cmp_ps_mask(A, B, _CMP_EQ_OQ); }
// Not A >= B: also where either is not a number.
inline VM CmpNge(VF A, VF B) { return _mm512_cmp_ps_mask(A, B, _CMP_NGE_UQ); }
inline VF Select(VM M, VF IfSet, VF Otherwise) { return _mm512_mask_blend_ps(M, Otherwise, IfSet); }
inline uint32_t LaneBits(VM M) { return M; }
// Lanes [0, N) for N of 0..16.
inline VM FirstLanes(int N) { return static_cast<VM>((1u << N) - 1); }

inline VF LoadMasked(const float* P, VM M) { return _mm512_maskz_loadu_ps(M, P); }
inline void StoreInts(int32_t* P, VI A) { _mm512_store_si512(P, A); }
inline VI LoadInts(const int32_t* P) { return _mm512_load_si512(P); }

// The distances from the nearest integer of several results gathered into one test: the
// largest |Y - round(Y)| so far, kept as bits. Without the sign, integer order is float
// order and a result that is not a number lies above every number, so it is never lost (as
// it would be in a float minimum or maximum).
inline VI NearMax(VI Near, VF Y)
{
  const VF d = _mm512_reduce_ps(Y, _MM_FROUND_TO_NEAREST_INT);
  return _mm512_max_epu32(Near, _mm512_and_si512(_mm512_castps_si512(d), _mm512_set1_epi32(0x7fffffff)));
}

// Lanes whose gathered distance exceeds Limit (or is not a number).
inline uint32_t BeyondLimit(VI Near, float Limit)
{
  return _mm512_cmpgt_epu32_mask(Near, _mm512_castps_si512(_mm512_set1_ps(Limit)));
}

// 16 x 16 dwords transposed in place: R[i] lane j becomes R[j] lane i.
inline void Transpose(VI* R)
{
  VI t[16];
  for (int i = 0; i < 8; ++i) {
    t[2 * i] = _mm512_unpacklo_epi32(R[2 * i], R[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_epi32(R[2 * i], R[2 * i + 1]);
  }
  for (int i = 0; i < 4; ++i) {
    R[4 * i] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
    R[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
    R[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
    R[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
  }
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j) {
      t[8 * i + j] = _mm512_shuffle_i32x4(R[8 * i + j], R[8 * i + j + 4], 0x88);
      t[8 * i + j + 4] = _mm512_shuffle_i32x4(R[8 * i + j], R[8 * i + j + 4], 0xdd);
    }
  for (int j = 0; j < 8; ++j) {
    R[j] = _mm512_shuffle_i32x4(t[j], t[j + 8], 0x88);
    R[j + 8] = _mm512_shuffle_i32x4(t[j], t[j + 8], 0xdd);
  }
}

// The last piece of a tile row, N of 1..64 bytes.
inline TTail TailOf(int32_t N) { return N == 64 ? ~TTail(0) : ((TTail(1) << N) - 1); }
inline VI LoadPiece(const uint8_t* P) { return _mm512_loadu_si512(P); }
inline VI LoadPart(const uint8_t* P, TTail Tail) { return _mm512_maskz_loadu_epi8(Tail, P); }

// Bytes [0, N) of a row (N of 128 or more) from the pieces R[0], R[Stride], ...: the whole
// cache lines within it streamed past the caches (nothing reads them again soon, and the
// processor need not fetch them first), the partial ones at either end, which neighbouring
// tiles share, stored as usual.
inline void StreamRow(uint8_t* P, const VI* R, int Stride, int32_t N)
{
  const int32_t o = static_cast<int32_t>(reinterpret_cast<uintptr_t>(P) & 63);
  if (o == 0) {
    int32_t k = 0;
    for (; 64 * k + 64 <= N; ++k)
      _mm512_stream_si512(reinterpret_cast<__m512i*>(P + 64 * k), R[k * Stride]);
    if (64 * k < N)
      _mm512_mask_storeu_epi8(P + 64 * k, (__mmask64(1) << (N - 64 * k)) - 1, R[k * Stride]);
    return;
  }
  const int32_t head = 64 - o;
  _mm512_mask_storeu_epi8(P, (__mmask64(1) << head) - 1, R[0]);
  // Line k after the head holds bytes head + 64k .. of the row: the top o bytes of piece k
  // and the low 64 - o of piece k + 1.
  const __m512i index = _mm512_add_epi8(
      _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39,
                      38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                      14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
      _mm512_set1_epi8(static_cast<char>(head)));
  const int32_t regs = (N + 63) / 64;
  int32_t k = 0;
  for (; head + 64 * k + 64 <= N; ++k)
    _mm512_stream_si512(reinterpret_cast<__m512i*>(P + head + 64 * k),
                        _mm512_permutex2var_epi8(R[k * Stride], index,
                                                 k + 1 < regs ? R[(k + 1) * Stride] : _mm512_setzero_si512()));
  const int32_t rest = N - head - 64 * k;
  if (rest > 0)
    _mm512_mask_storeu_epi8(P + head + 64 * k, (__mmask64(1) << rest) - 1,
                            _mm512_permutex2var_epi8(R[k * Stride], index,
                                                     k + 1 < regs ? R[(k + 1) * Stride] : _mm512_setzero_si512()));
}

// Bytes [0, N) of a tile row from its pieces R[0], R[Stride], ...
inline void StoreRow(uint8_t* P, const VI* R, int Stride, int32_t N, TTail Tail)
{
  if (N >= 128) {
    StreamRow(P, R, Stride, N);
    return;
  }
  const int pieces = (N + 63) / 64;
  for (int j = 0; j < pieces; ++j) {
    if (j + 1 < pieces)
      _mm512_storeu_si512(P + 64 * j, R[j * Stride]);
    else
      _mm512_mask_storeu_epi8(P + 64 * j, Tail, R[j * Stride]);
  }
}

// Samples of 16 rows into an engine line: streamed past the caches where the line allows
// it (the engines read them back only after the whole image is filled).
// The first Count lanes (0..255 each) as bytes.
inline void StoreByteSamples(uint8_t* Line, VI V, int32_t Count)
{
  _mm512_mask_cvtepi32_storeu_epi8(Line, FirstLanes(Count), V);
}

inline void StoreSamples(float* Line, VF V, VM Rows, bool Whole)
{
  if (!Whole)
    _mm512_mask_storeu_ps(Line, Rows, V);
  else if ((reinterpret_cast<uintptr_t>(Line) & 63) == 0)
    _mm512_stream_ps(Line, V);
  else
    _mm512_storeu_ps(Line, V);
}

// The streamed stores ordered before anything else reads them.
inline void StreamFence() { _mm_sfence(); }

}  // namespace
}  // namespace LxB3ComputeAvx512

#define LX_B3_NAMESPACE LxB3ComputeAvx512
#include "kernels/LxB3ComputeKernels.inc"

LX_SIMD_TARGET_END

#endif
