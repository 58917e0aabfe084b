# The graphics editor and the tool framework.
halvora_add_test(test_graphics_editor LIBS halvora_ui halvora_test_main_qt SOURCES
  LxGraphicsEditorTest.cpp
  LxGraphicsToolTest.cpp
)
