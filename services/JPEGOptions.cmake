# JPEG options dialog; the lossless JPEG binding it shares a unit with lives in platform/.
target_sources(halvora_ui PRIVATE
  LxJPEGOptions.h
  LxJPEGOptions.cpp
)
