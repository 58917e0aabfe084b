# The image document and the image file formats (window layer: the document derives from the
# editor's document and shows the hourglass while files are read and written).
target_sources(halvora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LxGraphicsDocument.h
  ${CMAKE_CURRENT_LIST_DIR}/LxGraphicsDocument.cpp
)
