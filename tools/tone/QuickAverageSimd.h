#pragma once

// Vector paths of the local-mean engine, one namespace per instruction set. Every path
// runs the same per-lane arithmetic as the single-line form, one line per lane.

#include <cstddef>
#include <cstdint>

#define QA_DECLARE_KERNELS(NS)                                                                      \
  namespace NS {                                                                                    \
  /* Lines per first-pass block. */                                                                \
  int BlockLines();                                                                                 \
  /* First pass, along contiguous memory, of BlockLines() lines starting at Src (Pitch floats    */ \
  /* apart, N samples each) over positions [J0, J1): the running sums continue from State (one   */ \
  /* float per line; J0 = 0 starts them) and the means of line l go to Band + l * BandPitch.    */ \
  void FirstPassBand(const float* Src, size_t Pitch, int32_t N, int32_t Radius, int32_t J0, int32_t J1, \
                     float* State, float* Band, size_t BandPitch);                                  \
  /* Second pass, across memory, of columns [0, Width) of N rows of Temp; the means go through    */ \
  /* the combination rule into Avg (or overwrite it when First).                                 */ \
  void SecondPassColumns(const float* Temp, size_t TempPitch, float* Avg, size_t AvgPitch, int32_t N, \
                         int32_t Radius, int32_t Width, bool First, float Threshold);               \
  }

QA_DECLARE_KERNELS(QuickAveragePortable)
QA_DECLARE_KERNELS(QuickAverageAvx2)
QA_DECLARE_KERNELS(QuickAverageAvx512)

#undef QA_DECLARE_KERNELS
