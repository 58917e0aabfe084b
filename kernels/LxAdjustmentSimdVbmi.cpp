// Colour adjustment rows with AVX-512 byte permutes.
#include "kernels/LxAdjustmentSimd.h"

#include "kernels/LxAdjustmentCompute.h"
#include "kernels/LxBitmap.h"
#include "kernels/LxCpuFeatures.h"

#include <cstddef>

#include "kernels/LxSimdTarget.h"
// Code up to LX_SIMD_TARGET_END is built for these extensions, so TablesRow is for processors
// where Usable returns true.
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
  // Gives Table[V] for every byte. Each permute indexes 128 entries by the low seven bits, and the
  // top bit picks the half: for V = 200 (low bits 72), hi gives Table[128 + 72].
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
  // Byte 64J + k of a run of pixels belongs to channel (64J + k) % 3, so for J = 1 byte 0 is
  // channel 1.
  for (int k = 0; k < 64; ++k)
    if ((64 * J + k) % 3 == C)
      m |= uint64_t(1) << k;
  return m;
}

}  // namespace

namespace LxAdjustmentVbmi {

bool Usable()
{
  const TLxCpuFeatures& cpu = LxCpuFeatures();
  // Needs both the AVX-512 kernel path chosen and VBMI for the byte permutes.
  return LxKernelPath() == TLxKernelPath::Avx512 && cpu.HasAvx512BWDQVL() && cpu.Avx512Vbmi;
}

void TablesRow(const uint8_t* Source, uint8_t* Dest, int32_t Count, const uint8_t* Blue, const uint8_t* Green,
               const uint8_t* Red)
{
  const TTable tb(Blue), tg(Green), tr(Red);
  int32_t i = 0;
  // 64 pixels fill exactly three vectors (192 bytes), so the channel masks repeat at each step.
  // The widened offsets keep 3 * i from overflowing int32.
  for (; i + 64 <= Count; i += 64) {
    const uint8_t* s = Source + 3 * static_cast<ptrdiff_t>(i);
    uint8_t* d = Dest + 3 * static_cast<ptrdiff_t>(i);
// Every byte is looked up in the blue table first; the green and red results replace it where the
// byte belongs to those channels.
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
  // The last Count % 64 pixels are done one by one; nothing runs when Count is zero or negative.
  for (; i < Count; ++i) {
    Dest[3 * i] = Blue[Source[3 * i]];
    Dest[3 * i + 1] = Green[Source[3 * i + 1]];
    Dest[3 * i + 2] = Red[Source[3 * i + 2]];
  }
}

}  // namespace LxAdjustmentVbmi

LX_SIMD_TARGET_END
