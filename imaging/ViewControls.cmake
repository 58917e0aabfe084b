# View controls (window layer) and the scaled painting of large images (kernels layer, no Qt).
target_sources(halvora_kernels PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LxImagePyramid.h
  ${CMAKE_CURRENT_LIST_DIR}/LxImagePyramid.cpp
)
target_sources(halvora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LxViewControls.h
  ${CMAKE_CURRENT_LIST_DIR}/LxViewControls.cpp
)
# The row loops of the scaled painting need the loop vectoriser.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/LxImagePyramid.cpp TARGET_DIRECTORY halvora_kernels
  PROPERTIES COMPILE_OPTIONS "-O3")
