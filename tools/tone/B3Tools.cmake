# The Lighting and Local contrast tools: their shared base and frame, the two tools.
target_sources(halvora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LxB3Tool.h
  ${CMAKE_CURRENT_LIST_DIR}/LxB3Tool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LxBrightness3Tool.h
  ${CMAKE_CURRENT_LIST_DIR}/LxBrightness3Tool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LxLocalContrastTool.h
  ${CMAKE_CURRENT_LIST_DIR}/LxLocalContrastTool.cpp
)
