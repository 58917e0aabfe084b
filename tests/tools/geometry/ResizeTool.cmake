# The resize tool in the editor.
halvora_add_test(LxResizeToolTest LIBS halvora_ui halvora_test_main_qt
  SOURCES LxResizeToolTest.cpp)
