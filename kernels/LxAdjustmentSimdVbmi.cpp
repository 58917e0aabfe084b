// Colour adjustment rows with AVX-512 byte permutes.
#include "kernels/LxAdjustmentSimd.h"

#include "kernels/LxAdjustmentCompute.h"
#include "kernels/LxBitmap.h"
#include "kernels/LxCpuFeatures.h"

#include <cstddef>

#include "kernels/LxSimdTarget.h"
LX_SIMD_TARGET("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")

// The intrinsics' placeholders for unused lanes read as uninitialised to GCC 12.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace {

// A 256-entry byte table in four registers.
struct TTable
{
  __m512i T[4];
  explicit TTable(const uint8_t* Table)
  {
    for (int i = 0; i < 4; ++i)
      T[i] = _mm512_loadu_si512(Table + 64 * i);
  }
  __m512i Look(__m512i V) const
  {
    const __m512i lo = _mm512_permutex2var_epi8(T[0], V, T[1]);
    const __m512i hi = _mm512_permutex2var_epi8(T[2], V, T[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(V), lo, hi);
  }
};

// Bits of the bytes of channel C in the J-th of three 64-byte vectors of pixels.
constexpr __mmask64 ChannelMask(int J, int C)
{
  uint64_t m = 0;
  for (int k = 0; k < 64; ++k)
    if ((64 * J + k) % 3 == C)
      m |= uint64_t(1) << k;
  return m;
}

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

// Lanes of one half: the new middle and darkest values, rounded (halves to even); lanes of
// Keep are left to the caller.
inline void Half(__m512d Max, __m512d Mid, __m512d Min, __m512d E, __mmask8 Keep, __m512d Fifty,
                 __m512d FiftyY, __m256i& MidNew, __m256i& MinNew)
{
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d maxSafe = _mm512_mask_blend_pd(Keep, Max, one);
  const __m512d diff = _mm512_sub_pd(Max, Min);
  const __m512d range = _mm512_mask_blend_pd(Keep, diff, one);
  const __m512d f = Quotient(diff, maxSafe, Reciprocal(maxSafe));
  // f + f·e/50 below zero, f + (1 − f)·e/50 above.
  const __mmask8 lower = _mm512_cmp_pd_mask(E, _mm512_setzero_pd(), _CMP_LT_OQ);
  const __m512d t = _mm512_mask_blend_pd(lower, _mm512_sub_pd(one, f), f);
  const __m512d fp = _mm512_add_pd(f, Quotient(_mm512_mul_pd(t, E), Fifty, FiftyY));
  const __m512d n = _mm512_mul_pd(_mm512_sub_pd(one, fp), Max);
  const __m512d p = _mm512_mul_pd(_mm512_sub_pd(n, Min), _mm512_sub_pd(Max, Mid));
  const __m512d mid = _mm512_add_pd(Quotient(p, range, Reciprocal(range)), Mid);
  MidNew = _mm512_cvt_roundpd_epi32(mid, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  MinNew = _mm512_cvt_roundpd_epi32(n, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

}  // namespace

namespace LxAdjustmentVbmi {

bool Usable()
{
  const TLxCpuFeatures& cpu = LxCpuFeatures();
  return LxKernelPath() == TLxKernelPath::Avx512 && cpu.HasAvx512BWDQVL() && cpu.Avx512Vbmi;
}

void TablesRow(const uint8_t* Source, uint8_t* Dest, int32_t Count, const uint8_t* Blue, const uint8_t* Green,
               const uint8_t* Red)
{
  const TTable tb(Blue), tg(Green), tr(Red);
  int32_t i = 0;
  for (; i + 64 <= Count; i += 64) {
    const uint8_t* s = Source + 3 * static_cast<ptrdiff_t>(i);
    uint8_t* d = Dest + 3 * static_cast<ptrdiff_t>(i);
#define LX_TABLES_VECTOR(J)                                                                            \
    {                                                                                                  \
      const __m512i v = _mm512_loadu_si512(s + 64 * J);                                               \
      __m512i r = tb.Look(v);                                                                          \
      r = _mm512_mask_blend_epi8(ChannelMask(J, 1), r, tg.Look(v));                                   \
      r = _mm512_mask_blend_epi8(ChannelMask(J, 2), r, tr.Look(v));                                   \
      _mm512_storeu_si512(d + 64 * J, r);                                                              \
    }
    LX_TABLES_VECTOR(0)
    LX_TABLES_VECTOR(1)
    LX_TABLES_VECTOR(2)
#undef LX_TABLES_VECTOR
  }
  for (; i < Count; ++i) {
    Dest[3 * i] = Blue[Source[3 * i]];
    Dest[3 * i + 1] = Green[Source[3 * i + 1]];
    Dest[3 * i + 2] = Red[Source[3 * i + 2]];
  }
}

void SaturateRow(const uint8_t* Source, uint8_t* Dest, int32_t Count, int32_t Red, int32_t Green, int32_t Blue)
{
  // Byte k of the 48 of 16 pixels to planes (blue 0..15, green 16..31, red 32..47) and back.
  alignas(64) uint8_t split[64], merge[64];
  for (int k = 0; k < 16; ++k)
    for (int c = 0; c < 3; ++c) {
      split[16 * c + k] = static_cast<uint8_t>(3 * k + c);
      merge[3 * k + c] = static_cast<uint8_t>(16 * c + k);
    }
  for (int k = 48; k < 64; ++k)
    split[k] = merge[k] = 0;
  const __m512i toPlanes = _mm512_load_si512(split);
  const __m512i toPixels = _mm512_load_si512(merge);
  const __mmask64 bytes48 = (uint64_t(1) << 48) - 1;
  const __m512d fifty = _mm512_set1_pd(50.0);
  const __m512d fiftyY = Reciprocal(fifty);
  int32_t i = 0;
  for (; i + 16 <= Count; i += 16) {
    const __m512i px = _mm512_maskz_loadu_epi8(bytes48, Source + 3 * static_cast<ptrdiff_t>(i));
    const __m512i planes = _mm512_permutexvar_epi8(toPlanes, px);
    const VI b = (VI)_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(planes, 0));
    const VI g = (VI)_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(planes, 1));
    const VI r = (VI)_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(planes, 2));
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
    Half(Lo(mx), Lo(md), Lo(mn), Lo(e), static_cast<__mmask8>(keepM), fifty, fiftyY, mid0, min0);
    Half(Hi(mx), Hi(md), Hi(mn), Hi(e), static_cast<__mmask8>(keepM >> 8), fifty, fiftyY, mid1, min1);
    const VI mid2 = (VI)_mm512_mask_blend_epi32(keepM, _mm512_inserti64x4(_mm512_castsi256_si512(mid0), mid1, 1),
                                                (__m512i)md);
    const VI min2 = (VI)_mm512_mask_blend_epi32(keepM, _mm512_inserti64x4(_mm512_castsi256_si512(min0), min1, 1),
                                                (__m512i)mn);
    const VI ob = maxB ? b : (minB ? min2 : mid2);
    const VI og = maxG ? g : (minG ? min2 : mid2);
    const VI orr = maxR ? r : (minR ? min2 : mid2);
    __m512i out = _mm512_castsi128_si512(_mm512_cvtepi32_epi8((__m512i)ob));
    out = _mm512_inserti32x4(out, _mm512_cvtepi32_epi8((__m512i)og), 1);
    out = _mm512_inserti32x4(out, _mm512_cvtepi32_epi8((__m512i)orr), 2);
    _mm512_mask_storeu_epi8(Dest + 3 * static_cast<ptrdiff_t>(i), bytes48, _mm512_permutexvar_epi8(toPixels, out));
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

}  // namespace LxAdjustmentVbmi

LX_SIMD_TARGET_END
