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
  }

QA_DECLARE_KERNELS(QuickAveragePortable)
QA_DECLARE_KERNELS(QuickAverageAvx2)
QA_DECLARE_KERNELS(QuickAverageAvx512)

#undef QA_DECLARE_KERNELS
