# The graphics editor, its view and the tool framework (window layer).
target_sources(halvora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LxGraphicsTool.h
  ${CMAKE_CURRENT_LIST_DIR}/LxGraphicsTool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LxGraphicsEditor.h
  ${CMAKE_CURRENT_LIST_DIR}/LxGraphicsEditor.cpp
)
