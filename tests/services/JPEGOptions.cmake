# JPEG options dialog.
halvora_add_test(test_jpeg_options LIBS halvora_ui halvora_test_main_qt SOURCES
  JPEGOptionsTest.cpp
)
