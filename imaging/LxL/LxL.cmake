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
# (The layer target lives in the top folder, so the property is set in its scope.)
set_source_files_properties(LxBitmap.cpp LxLTBitmap.cpp TARGET_DIRECTORY halvora_kernels
  PROPERTIES COMPILE_OPTIONS "-O3")
