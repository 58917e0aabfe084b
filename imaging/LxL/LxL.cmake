# Pixels, pixel buffers, resamplers and the image container (kernels layer, no Qt).
target_sources(halvora_kernels PRIVATE
  LxBitmap.h
  LxBitmap.cpp
  LxLTBitmap.h
  LxLTBitmap.cpp
  ${PROJECT_SOURCE_DIR}/platform/PageMemory.h
  ${PROJECT_SOURCE_DIR}/platform/PageMemory.cpp
)
# The row loops of the resampler and the rotations need the loop vectoriser.
set_source_files_properties(LxBitmap.cpp LxLTBitmap.cpp PROPERTIES COMPILE_OPTIONS "-O3")
