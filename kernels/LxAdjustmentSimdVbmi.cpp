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
typedef int64_t VL __attribute__((vector_size(64)));
typedef double VD __attribute__((vector_size(64)));
typedef int32_t HI __attribute__((vector_size(32)));

inline VD Lo(VI V) { return __builtin_convertvector(__builtin_shufflevector(V, V, 0, 1, 2, 3, 4, 5, 6, 7), VD); }
inline VD Hi(VI V) { return __builtin_convertvector(__builtin_shufflevector(V, V, 8, 9, 10, 11, 12, 13, 14, 15), VD); }
inline VL LoMask(VI V) { return __builtin_convertvector(__builtin_shufflevector(V, V, 0, 1, 2, 3, 4, 5, 6, 7), VL); }
inline VL HiMask(VI V) { return __builtin_convertvector(__builtin_shufflevector(V, V, 8, 9, 10, 11, 12, 13, 14, 15), VL); }
inline VI Join(VD A, VD B)
{
  const HI a = __builtin_convertvector(A, HI), b = __builtin_convertvector(B, HI);
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Lanes of one half: the new middle and darkest values, rounded (halves to even).
inline void Half(VD Max, VD Mid, VD Min, VD E, VL Keep, VD& MidNew, VD& MinNew)
{
  const VD one = VD{} + 1.0;
  const VD maxSafe = Keep ? one : Max;
  const VD range = Keep ? one : Max - Min;
  const VD f = (Max - Min) / maxSafe;
  const VD fp = E < 0.0 ? f + f * E / 50.0 : f + (1.0 - f) * E / 50.0;
  const VD n = (1.0 - fp) * Max;
  const VD mid = (n - Min) * (Max - Mid) / range + Mid;
  MidNew = ((Keep ? Mid : mid) + 0x1p52) - 0x1p52;
  MinNew = ((Keep ? Min : n) + 0x1p52) - 0x1p52;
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
    VD mid0, mid1, min0, min1;
    Half(Lo(mx), Lo(md), Lo(mn), Lo(e), LoMask(keep), mid0, min0);
    Half(Hi(mx), Hi(md), Hi(mn), Hi(e), HiMask(keep), mid1, min1);
    const VI mid2 = Join(mid0, mid1), min2 = Join(min0, min1);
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

}  // namespace LxAdjustmentVbmi

LX_SIMD_TARGET_END
