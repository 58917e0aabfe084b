# The Lighting and Local contrast tools in the editor, up to a saved and reopened photograph.
halvora_add_test(B3ToolsTest LIBS halvora_ui halvora_test_main_qt
  SOURCES B3ToolsTest.cpp ToolsFixture.h TIMEOUT 300)
