// Saturation rows on AVX2: 8 pixels at a time, the darkest channel's new level looked up in
// the same tables as the AVX-512 rows, the middle channel's quotient by a true division (no
// 14-bit reciprocal estimate here; the division gives the portable form's bytes directly).
#include "kernels/LxAdjustmentSimd.h"

#include "kernels/LxAdjustmentCompute.h"
#include "kernels/LxCpuFeatures.h"

#include <cstddef>
#include <cstring>

#include "kernels/LxSimdTarget.h"
LX_SIMD_TARGET("avx2")

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace {

typedef int32_t VI __attribute__((vector_size(32)));

// Lanes of one half (4 pixels): the new middle and darkest values, rounded halves to even
// (the processor's default rounding), from the darkest channel's new level N; lanes of Keep
// divide by one and are left to the caller.
inline void Half(__m256d Max, __m256d Mid, __m256d Min, __m256d N, __m256d Keep, __m128i& MidNew, __m128i& MinNew)
{
  const __m256d range = _mm256_blendv_pd(_mm256_sub_pd(Max, Min), _mm256_set1_pd(1.0), Keep);
  const __m256d p = _mm256_mul_pd(_mm256_sub_pd(N, Min), _mm256_sub_pd(Max, Mid));
  MidNew = _mm256_cvtpd_epi32(_mm256_add_pd(_mm256_div_pd(p, range), Mid));
  MinNew = _mm256_cvtpd_epi32(N);
}

inline __m256d Lo(VI V) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128((__m256i)V)); }
inline __m256d Hi(VI V) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256((__m256i)V, 1)); }
// The doubleword mask of 4 lanes widened to the quadword lanes of doubles.
inline __m256d WideMask(__m128i M) { return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(M)); }

}  // namespace

namespace LxAdjustmentAvx2 {

bool Usable()
{
  return LxKernelPath() != TLxKernelPath::Portable && LxCpuFeatures().HasAvx2();
}

void Levels(int32_t Strength, double* Out)
{
  typedef double VD __attribute__((vector_size(32)));
  const double e = Strength;
  for (int32_t mx = 1; mx < 256; ++mx)
    for (int32_t mn = 0; mn < mx; mn += 4) {
      // The darkest value's new level n, as TLxAdjustmentCompute::SaturatePixel forms it.
      VD vmn;
      for (int k = 0; k < 4; ++k)
        vmn[k] = mn + k;
      const VD vmx = VD{} + mx;
      const VD f = (vmx - vmn) / vmx;
      const VD fp = Strength < 0 ? f + f * e / 50.0 : f + (1.0 - f) * e / 50.0;
      const VD n = (1.0 - fp) * vmx;
      const int32_t count = mx - mn < 4 ? mx - mn : 4;
      for (int k = 0; k < count; ++k)
        Out[mx * 256 + mn + k] = n[k];
    }
}

void SaturateRow(const uint8_t* Source, uint8_t* Dest, int32_t Count, int32_t Red, int32_t Green, int32_t Blue,
                 const double* Level)
{
  // Pixels 0..3 come from the 16 bytes at 0, pixels 4..7 from the 16 bytes at 8 (at 4 there):
  // channel C of each into its own doubleword.
  alignas(32) uint8_t take[3][32];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k)
      for (int t = 0; t < 4; ++t) {
        take[c][4 * k + t] = t == 0 ? static_cast<uint8_t>(3 * k + c) : 0x80;
        take[c][16 + 4 * k + t] = t == 0 ? static_cast<uint8_t>(4 + 3 * k + c) : 0x80;
      }
  const __m256i takeB = _mm256_load_si256(reinterpret_cast<const __m256i*>(take[0]));
  const __m256i takeG = _mm256_load_si256(reinterpret_cast<const __m256i*>(take[1]));
  const __m256i takeR = _mm256_load_si256(reinterpret_cast<const __m256i*>(take[2]));
  // Back: the low three bytes of each doubleword, 12 bytes per lane.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128, 0, 1, 2, 4, 5,
                                        6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    const uint8_t* s = Source + 3 * static_cast<ptrdiff_t>(i);
    uint8_t* d = Dest + 3 * static_cast<ptrdiff_t>(i);
    const __m256i px = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)));
    const VI b = (VI)_mm256_shuffle_epi8(px, takeB);
    const VI g = (VI)_mm256_shuffle_epi8(px, takeG);
    const VI r = (VI)_mm256_shuffle_epi8(px, takeR);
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
    if (_mm256_movemask_ps(_mm256_castsi256_ps((__m256i)keep)) == 0xff) {
      std::memmove(d, s, 24);
      continue;
    }
    // The levels of the brightest channel's table at (max, min); kept lanes read nothing.
    const VI at = (maxB ? (VI{} + 0) : (maxG ? (VI{} + 65536) : (VI{} + 2 * 65536))) + mx * 256 + mn;
    const __m128i keep0 = _mm256_castsi256_si128((__m256i)keep), keep1 = _mm256_extracti128_si256((__m256i)keep, 1);
    const __m256d k0 = WideMask(keep0), k1 = WideMask(keep1);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d n0 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), Level, _mm256_castsi256_si128((__m256i)at),
                                                _mm256_xor_pd(k0, all), 8);
    const __m256d n1 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), Level, _mm256_extracti128_si256((__m256i)at, 1),
                                                _mm256_xor_pd(k1, all), 8);
    __m128i mid0, mid1, min0, min1;
    Half(Lo(mx), Lo(md), Lo(mn), n0, k0, mid0, min0);
    Half(Hi(mx), Hi(md), Hi(mn), n1, k1, mid1, min1);
    const VI midNew = (VI)_mm256_setr_m128i(mid0, mid1), minNew = (VI)_mm256_setr_m128i(min0, min1);
    const VI mid2 = keep ? md : midNew;
    const VI min2 = keep ? mn : minNew;
    const VI ob = maxB ? b : (minB ? min2 : mid2);
    const VI og = maxG ? g : (minG ? min2 : mid2);
    const VI orr = maxR ? r : (minR ? min2 : mid2);
    const __m256i v = _mm256_shuffle_epi8((__m256i)(ob | (og << 8) | (orr << 16)), pack);
    // Lane 0's store runs 4 bytes into lane 1's pixels, which its store then writes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(v));
    const __m128i upper = _mm256_extracti128_si256(v, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12), upper);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(upper, 8));
    std::memcpy(d + 20, &last, 4);
  }
  for (; i < Count; ++i)
    TLxAdjustmentCompute::SaturatePixel(Source + 3 * i, Dest + 3 * i, Red, Green, Blue);
}

}  // namespace LxAdjustmentAvx2

LX_SIMD_TARGET_END
