#pragma once

// Vector paths of free rotation's output rows, one namespace per instruction set. A lane is
// one output pixel and runs the single-pixel arithmetic in its order.

#include <cstddef>
#include <cstdint>

#define LXR_DECLARE_ROWS(NS)                                                                    \
  namespace NS {                                                                                \
  /* Pixels per vector: tap tables are padded to a multiple of it.                          */ \
  int Lanes();                                                                                  \
  /* Nearest sample: Offsets[p] is the byte offset of the source pixel, or -1 (white).      */ \
  void NearestRow(const uint8_t* Src, const int32_t* Offsets, int32_t Count, uint8_t* Dst);    \
  /* Kernel average: tap t of pixel p has its source offset and weight at t * Pitch + p;    */ \
  /* Outside[p] set makes the pixel white. Entries up to Count rounded up to Lanes() must   */ \
  /* be readable (weight 0, offset of a valid pixel).                                       */ \
  void KernelRow(const uint8_t* Src, const int32_t* Offsets, const double* Weights,            \
                 size_t Pitch, int Taps, const uint8_t* Outside, int32_t Count, uint8_t* Dst); \
  }

LXR_DECLARE_ROWS(LxRotation3Portable)
LXR_DECLARE_ROWS(LxRotation3Avx2)
LXR_DECLARE_ROWS(LxRotation3Avx512)

#undef LXR_DECLARE_ROWS

// The Hermite filter's weight of source pixel (I, J) for the position (X, Y), worked as the
// plain evaluation does: the distance and the kernel in 80 bits, rounded once to 64 bits; 0
// at a distance of 1 or more. The first form takes A = X - I and B = Y - J as the 80-bit
// evaluation has them.
inline double LxRotation3HermiteWeight(long double A, long double B)
{
  const long double d = __builtin_sqrtl(A * A + B * B);
  const double k = static_cast<double>((2.0L * d - 3.0L) * (d * d) + 1.0L);
  return d < 1.0L ? k : 0.0;
}

inline double LxRotation3HermiteTap(long double X, long double Y, int32_t I, int32_t J)
{
  return LxRotation3HermiteWeight(X - static_cast<long double>(I), Y - static_cast<long double>(J));
}

// One output row of the Hermite filter, lanes worked in double-double. The positions come
// split: X = RX + AXH + AXL exactly, with RX the nearest integer and AXH the 64-bit rounding
// of X - RX (likewise Y). Every entry up to Count rounded up to the lane count must be
// readable; a pixel whose RX, RY lie beyond the source is outside (white). On return
// Weights holds the weights used, tap t of pixel p at t * (Count rounded up) + p, the taps
// in the order (i, j), (i, j+1), (i+1, j), (i+1, j+1) from the first column i and row j.
struct TLxRotation3HermiteRow
{
  const uint8_t* Src;
  int32_t Stride;
  int32_t W, H;
  const int32_t* RX;
  const int32_t* RY;
  const double* AXH;
  const double* AXL;
  const double* AYH;
  const double* AYL;
  int32_t Count;
  uint8_t* Dst;
  double* Weights;  // room for 4 x Count rounded up to the lane count
  uint32_t* Redo;   // one entry per group of lanes
  // Set, a weight the double-double leaves open is worked in 80 bits only for the pixels
  // whose rounding it may decide; the pixels are the same, Weights holds the others within
  // 2^-52 of the plain values.
  bool OnlyPixels = false;
  // Set, the weights are worked in plain doubles, within 2^-47 of the plain values, and
  // every tap of the pixels whose rounding they may decide is worked in 80 bits; the pixels
  // are the same.
  bool QuickWeights = false;
};

// A walk down output columns by a constant 80-bit step, one lane per column. While a
// position x = s * M * 2^(e-63) (M the 64-bit significand) and x + step stay within one
// binade, the 80-bit sum rounds to s * (M + K) * 2^(e-63) with K = Round(s * step / 2^(e-63)),
// exactly, so the lanes step M by integer additions. A lane whose step would leave its binade,
// or whose position is below 1 in size or rounds a step by a tie, takes the 80-bit addition
// itself (Shift = 0 marks such a lane, Exact holding its position). Shift is 63 - e and
// Scale s * 2^(e-63).
//
// Sets a lane to X with the step Step.
inline void LxRotation3WalkSet(long double X, long double Step, uint64_t& M, int64_t& K, uint64_t& Shift,
                               double& Scale, long double& Exact)
{
  static_assert(sizeof(long double) >= 10, "80-bit long double");
  uint64_t m;
  uint16_t se;
  __builtin_memcpy(&m, &X, 8);
  __builtin_memcpy(&se, reinterpret_cast<const char*>(&X) + 8, 2);
  const int e = (se & 0x7FFF) - 16383;
  Exact = X;
  Shift = 0;
  M = 0;
  K = 0;
  Scale = 0;
  if (e < 0 || e > 62 || !(m >> 63))
    return;  // below 1 in size, too large, or not a normal number
  const long double k = Step * static_cast<long double>(uint64_t{1} << (63 - e));
  if (!(__builtin_fabsl(k) < 0x1p61L))
    return;
  const long double r = __builtin_rintl(k);
  if (__builtin_fabsl(k - r) == 0.5L)
    return;  // a tie: the rounding would depend on M
  const bool negative = (se >> 15) != 0;
  M = m;
  K = __builtin_llrintl(negative ? -r : r);  // r is whole: no change of rounding mode
  Shift = static_cast<uint64_t>(63 - e);
  const uint64_t bits = (static_cast<uint64_t>(negative) << 63) | (static_cast<uint64_t>(e - 63 + 1023) << 52);
  __builtin_memcpy(&Scale, &bits, 8);
}

// X after N additions of Step, each rounded to 80 bits as the walk does them. A run of steps
// that keeps the significand within its binade (and off the binade's first value) is one
// multiplication; the steps across a binade's edge, ties and positions below 1 go one by one.
inline long double LxRotation3WalkAdvance(long double X, long double Step, int64_t N)
{
  while (N > 0) {
    uint64_t m, shift;
    int64_t k;
    double scale;
    long double exact;
    LxRotation3WalkSet(X, Step, m, k, shift, scale, exact);
    int64_t n = 0;
    if (shift != 0) {
      constexpr uint64_t First = 0x8000000000000001ULL;  // the lowest significand a step may reach
      const uint64_t room = k > 0 ? ~m / static_cast<uint64_t>(k)
                            : k < 0 ? (m < First ? 0 : (m - First) / (0 - static_cast<uint64_t>(k)))
                                    : static_cast<uint64_t>(N);
      n = static_cast<int64_t>(room < static_cast<uint64_t>(N) ? room : static_cast<uint64_t>(N));
    }
    if (n > 0) {
      X = static_cast<long double>(m + static_cast<uint64_t>(n) * static_cast<uint64_t>(k)) * scale;
      N -= n;
    } else {
      X += Step;
      --N;
    }
  }
  return X;
}

// The lanes of the columns of a tile, structure of arrays, Count rounded up to the lane count
// entries each; index 0 is x, 1 is y.
struct TLxRotation3Walk
{
  uint64_t* M[2];
  int64_t* K[2];
  uint64_t* Shift[2];
  double* Scale[2];
  long double* Exact[2];
  const long double* Step[2];  // per column
  int32_t Count;
  int32_t W, H;                // source size
};

#define LXR_DECLARE_HERMITE(NS)                                                                 \
  namespace NS {                                                                                \
  int Lanes();                                                                                  \
  void HermiteRow(const TLxRotation3HermiteRow& Row);                                          \
  /* Fills Row's positions (RX .. AYL) and Outside (Count bytes) for the lanes' row, then  */ \
  /* steps the lanes to the next row.                                                     */ \
  void WalkRow(TLxRotation3Walk& Walk, TLxRotation3HermiteRow& Row, uint8_t* Outside);         \
  }

LXR_DECLARE_HERMITE(LxRotation3HermiteAvx2)
LXR_DECLARE_HERMITE(LxRotation3HermiteAvx512)

#undef LXR_DECLARE_HERMITE
