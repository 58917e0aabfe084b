# Pixels, pixel buffers, resamplers and the image container (kernels layer, no Qt).
target_sources(halvora_kernels PRIVATE
  LxBitmap.h
  LxBitmap.cpp
  LxLTBitmap.h
  LxLTBitmap.cpp
  ${PROJECT_SOURCE_DIR}/platform/PageMemory.h
  ${PROJECT_SOURCE_DIR}/platform/PageMemory.cpp
)
