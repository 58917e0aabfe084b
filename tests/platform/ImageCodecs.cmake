# Image codecs and the lossless JPEG binding.
halvora_add_test(ImageCodecsTest LIBS halvora_core halvora_test_main_qt
  SOURCES ImageCodecsTest.cpp)
halvora_add_test(LosslessJpegTest LIBS halvora_core halvora_test_main_qt
  SOURCES LosslessJpegTest.cpp)
