# Local-mean engine and the Lighting / Local contrast arithmetic (kernels layer, no Qt).
# The vector paths carry their instruction set in a target pragma and are chosen at run time.
target_sources(halvora_kernels PRIVATE
  QuickAverage.h
  QuickAverage.cpp
  QuickAverageSimd.h
  QuickAverageKernels.inc
  QuickAverageSimdPortable.cpp
  QuickAverageSimdAvx2.cpp
  QuickAverageSimdAvx512.cpp
  LxB3Compute.h
  LxB3Compute.cpp
)
