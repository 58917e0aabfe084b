// Saturation rows on AVX-512 (no byte permutes needed): 16 pixels at a time, the divisions
// done by reciprocal and one remainder correction.
#include "kernels/LxAdjustmentSimd.h"

#include "kernels/LxAdjustmentCompute.h"
#include "kernels/LxCpuFeatures.h"

#include <cstddef>

#include "kernels/LxSimdTarget.h"
LX_SIMD_TARGET("avx512f,avx512bw,avx512vl,avx512dq")

// The intrinsics' placeholders for unused lanes read as uninitialised to GCC 12.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace {

typedef int32_t VI __attribute__((vector_size(64)));

inline __m512d Lo(VI V) { return _mm512_cvtepi32_pd(_mm512_castsi512_si256((__m512i)V)); }
inline __m512d Hi(VI V) { return _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64((__m512i)V, 1)); }

// 1 / B rounded to nearest for the integers 1..255: the 14-bit estimate and two Newton steps.
inline __m512d Reciprocal(__m512d B)
{
  const __m512d one = _mm512_set1_pd(1.0);
  __m512d y = _mm512_rcp14_pd(B);
  y = _mm512_fmadd_pd(y, _mm512_fnmadd_pd(B, y, one), y);
  return _mm512_fmadd_pd(y, _mm512_fnmadd_pd(B, y, one), y);
}

// A / B rounded to nearest without a division instruction, Y = Reciprocal(B): the product
// corrected once by its exact remainder. The kernel's tests show it equal to A / B for every
// pair the saturation formula can meet.
inline __m512d Quotient(__m512d A, __m512d B, __m512d Y)
{
  const __m512d q = _mm512_mul_pd(A, Y);
  return _mm512_fmadd_pd(_mm512_fnmadd_pd(B, q, A), Y, q);
}

// Lanes of one half: the new middle and darkest values, rounded (halves to even), from the
// darkest channel's new level N; lanes of Keep are left to the caller.
inline void Half(__m512d Max, __m512d Mid, __m512d Min, __m512d N, __mmask8 Keep, __m256i& MidNew, __m256i& MinNew)
{
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d range = _mm512_mask_blend_pd(Keep, _mm512_sub_pd(Max, Min), one);
  const __m512d p = _mm512_mul_pd(_mm512_sub_pd(N, Min), _mm512_sub_pd(Max, Mid));
  const __m512d mid = _mm512_add_pd(Quotient(p, range, Reciprocal(range)), Mid);
  MidNew = _mm512_cvt_roundpd_epi32(mid, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  MinNew = _mm512_cvt_roundpd_epi32(N, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

}  // namespace

namespace LxAdjustmentAvx512 {

bool Usable()
{
  return LxKernelPath() == TLxKernelPath::Avx512 && LxCpuFeatures().HasAvx512BWDQVL();
}

void Levels(int32_t Strength, double* Out)
{
  typedef double VD __attribute__((vector_size(64)));
  const double e = Strength;
  for (int32_t mx = 1; mx < 256; ++mx)
    for (int32_t mn = 0; mn < mx; mn += 8) {
      // The darkest value's new level n, as TLxAdjustmentCompute::SaturatePixel forms it.
      VD vmn;
      for (int k = 0; k < 8; ++k)
        vmn[k] = mn + k;
      const VD vmx = VD{} + mx;
      const VD f = (vmx - vmn) / vmx;
      const VD fp = Strength < 0 ? f + f * e / 50.0 : f + (1.0 - f) * e / 50.0;
      const VD n = (1.0 - fp) * vmx;
      const int32_t count = mx - mn < 8 ? mx - mn : 8;
      for (int k = 0; k < count; ++k)
        Out[mx * 256 + mn + k] = n[k];
    }
}

void SaturateRow(const uint8_t* Source, uint8_t* Dest, int32_t Count, int32_t Red, int32_t Green, int32_t Blue,
                 const double* Level)
{
  // Channel C of pixel k (byte 3k + C of 48): the doubleword holding it, and its place there.
  alignas(64) int32_t word[3][16], shift[3][16];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 16; ++k) {
      word[c][k] = (3 * k + c) / 4;
      shift[c][k] = 8 * ((3 * k + c) % 4);
    }
  // Back to pixels: byte t of the three 16-byte quarters from the blue, green and red bytes
  // (pixels 0..15 each); 0x80 leaves a zero for the other two channels to fill.
  alignas(16) uint8_t merge[3][3][16];
  for (int q = 0; q < 3; ++q)
    for (int c = 0; c < 3; ++c)
      for (int t = 0; t < 16; ++t) {
        const int byte = 16 * q + t;
        merge[q][c][t] = byte % 3 == c ? static_cast<uint8_t>(byte / 3) : 0x80;
      }
  __m512i wordOf[3], shiftOf[3];
  __m128i mergeOf[3][3];
  for (int c = 0; c < 3; ++c) {
    wordOf[c] = _mm512_load_si512(word[c]);
    shiftOf[c] = _mm512_load_si512(shift[c]);
    for (int q = 0; q < 3; ++q)
      mergeOf[q][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(merge[q][c]));
  }
  const __m512i low = _mm512_set1_epi32(0xff);
  const __mmask64 bytes48 = (uint64_t(1) << 48) - 1;
  int32_t i = 0;
  for (; i + 16 <= Count; i += 16) {
    const __m512i px = _mm512_maskz_loadu_epi8(bytes48, Source + 3 * static_cast<ptrdiff_t>(i));
    const VI b = (VI)_mm512_and_si512(_mm512_srlv_epi32(_mm512_permutexvar_epi32(wordOf[0], px), shiftOf[0]), low);
    const VI g = (VI)_mm512_and_si512(_mm512_srlv_epi32(_mm512_permutexvar_epi32(wordOf[1], px), shiftOf[1]), low);
    const VI r = (VI)_mm512_and_si512(_mm512_srlv_epi32(_mm512_permutexvar_epi32(wordOf[2], px), shiftOf[2]), low);
    // Of each pair the larger wins, the earlier byte on equality.
    const VI bg = b >= g, br = b >= r, gr = g >= r;
    const VI winsB = -(bg + br);
    const VI winsG = -(~bg + gr);
    const VI maxB = winsB == 2, maxG = winsG == 2;
    const VI minB = winsB == 0, minG = winsG == 0;
    const VI maxR = ~(maxB | maxG), minR = ~(minB | minG);
    const VI mx = maxB ? b : (maxG ? g : r);
    const VI mn = minB ? b : (minG ? g : r);
    const VI md = b + g + r - mx - mn;
    const VI e = maxB ? (VI{} + Blue) : (maxG ? (VI{} + Green) : (VI{} + Red));
    const VI keep = (mx == mn) | (e == 0);
    if (_mm512_movepi32_mask((__m512i)keep) == 0xffff) {
      _mm512_mask_storeu_epi8(Dest + 3 * static_cast<ptrdiff_t>(i), bytes48, px);
      continue;
    }
    const __mmask16 keepM = _mm512_movepi32_mask((__m512i)keep);
    __m256i mid0, mid1, min0, min1;
    // The levels of the brightest channel's table at (max, min); kept lanes read nothing.
    const VI at = (maxB ? (VI{} + 0) : (maxG ? (VI{} + 65536) : (VI{} + 2 * 65536))) + mx * 256 + mn;
    const __m512d n0 = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), static_cast<__mmask8>(~keepM),
                                                _mm512_castsi512_si256((__m512i)at), Level, 8);
    const __m512d n1 = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), static_cast<__mmask8>(~keepM >> 8),
                                                _mm512_extracti64x4_epi64((__m512i)at, 1), Level, 8);
    Half(Lo(mx), Lo(md), Lo(mn), n0, static_cast<__mmask8>(keepM), mid0, min0);
    Half(Hi(mx), Hi(md), Hi(mn), n1, static_cast<__mmask8>(keepM >> 8), mid1, min1);
    const VI mid2 = (VI)_mm512_mask_blend_epi32(keepM, _mm512_inserti64x4(_mm512_castsi256_si512(mid0), mid1, 1),
                                                (__m512i)md);
    const VI min2 = (VI)_mm512_mask_blend_epi32(keepM, _mm512_inserti64x4(_mm512_castsi256_si512(min0), min1, 1),
                                                (__m512i)mn);
    const VI ob = maxB ? b : (minB ? min2 : mid2);
    const VI og = maxG ? g : (minG ? min2 : mid2);
    const VI orr = maxR ? r : (minR ? min2 : mid2);
    const __m128i cb = _mm512_cvtepi32_epi8((__m512i)ob);
    const __m128i cg = _mm512_cvtepi32_epi8((__m512i)og);
    const __m128i cr = _mm512_cvtepi32_epi8((__m512i)orr);
    uint8_t* d = Dest + 3 * static_cast<ptrdiff_t>(i);
    for (int q = 0; q < 3; ++q) {
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(cb, mergeOf[q][0]), _mm_shuffle_epi8(cg, mergeOf[q][1])),
                                     _mm_shuffle_epi8(cr, mergeOf[q][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * q), v);
    }
  }
  for (; i < Count; ++i)
    TLxAdjustmentCompute::SaturatePixel(Source + 3 * i, Dest + 3 * i, Red, Green, Blue);
}

void Quotients(const double* A, const double* B, double* Q, int32_t Count)
{
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8)
  {
    const __m512d b = _mm512_loadu_pd(B + i);
    _mm512_storeu_pd(Q + i, Quotient(_mm512_loadu_pd(A + i), b, Reciprocal(b)));
  }
  if (i < Count) {
    const __mmask8 m = static_cast<__mmask8>((1u << (Count - i)) - 1);
    const __m512d a = _mm512_mask_loadu_pd(_mm512_set1_pd(1.0), m, A + i);
    const __m512d b = _mm512_mask_loadu_pd(_mm512_set1_pd(1.0), m, B + i);
    _mm512_mask_storeu_pd(Q + i, m, Quotient(a, b, Reciprocal(b)));
  }
}

}  // namespace LxAdjustmentAvx512

LX_SIMD_TARGET_END
