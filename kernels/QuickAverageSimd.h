#pragma once

// Vector paths of the local-mean engine, one namespace per instruction set. Every path
// runs the same per-lane arithmetic as the single-line form, one line per lane.

#include <cstddef>
#include <cstdint>

#define QA_DECLARE_KERNELS(NS)                                                                   \
  namespace NS {                                                                                 \
  /* Lines running along contiguous memory: BlockLines() lines starting at Src, Pitch floats  */ \
  /* apart, N samples each; Scratch holds N * BlockLines() floats.                            */ \
  int BlockLines();                                                                              \
  void FirstPassBlock(const float* Src, float* Dst, size_t Pitch, int32_t N, int32_t Radius,    \
                      float* Scratch);                                                           \
  /* Lines running across memory: columns [0, Width) of N rows Pitch floats apart; the means */ \
  /* go through the combination rule into Avg (or overwrite it when First).                  */ \
  void SecondPassColumns(const float* Temp, float* Avg, size_t Pitch, int32_t N, int32_t Radius, \
                         int32_t Width, bool First, float Threshold);                            \
  /* Byte samples (Rows lines of Cols, Pitch apart): both passes of every radius in turn over */ \
  /* columns [C0, C1), in one sweep down the rows, the means folded into Avg (Pitch floats   */ \
  /* apart; the first radius overwrites it when First). Radii are 0 or more, at most         */ \
  /* SweepMaxRadii; Scratch holds SweepScratchBytes. Report hears of every few rows done.    */ \
  void SweepBytes(const uint8_t* Src, float* Avg, size_t Pitch, int32_t Rows, int32_t Cols,     \
                  int32_t C0, int32_t C1, const int32_t* Radii, int Count, bool First,           \
                  float Threshold, void* Scratch, void (*Report)(void*, int32_t), void* Context); \
  }

// Radii of one sweep at most, and the scratch of one sweep over Width columns of lines Cols
// long (any path: room for vectors of up to 16 lanes).
constexpr int SweepMaxRadii = 16;
inline size_t SweepScratchBytes(int32_t Cols, int32_t Width, int Count)
{
  (void)Cols;
  const size_t span = (static_cast<size_t>(Width) + 15) / 16 * 16;
  return (2 * static_cast<size_t>(Count) + 1) * span * sizeof(float);
}

QA_DECLARE_KERNELS(QuickAveragePortable)
QA_DECLARE_KERNELS(QuickAverageAvx2)
QA_DECLARE_KERNELS(QuickAverageAvx512)

#undef QA_DECLARE_KERNELS
