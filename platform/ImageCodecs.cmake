# Image codecs, metadata and the lossless JPEG binding.
target_sources(halvora_core PRIVATE
  ImageCodecs.h
  ImageCodecsPrivate.h
  ImageCodecs.cpp
  ImageCodecsJpeg.cpp
  ImageCodecsPng.cpp
  ImageCodecsTiff.cpp
  ImageCodecsExif.cpp
  ImageCodecsProperties.cpp
  LosslessJpeg.h
  LosslessJpeg.cpp
)
