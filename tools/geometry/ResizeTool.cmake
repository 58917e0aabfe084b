# The resize tool, also the program's resize service for the tone tools' reduced previews.
target_sources(halvora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LxResizeTool.h
  ${CMAKE_CURRENT_LIST_DIR}/LxResizeTool.cpp
)
