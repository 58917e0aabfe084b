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
