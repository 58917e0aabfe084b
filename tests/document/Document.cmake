# Documents and the editor module; open and save dialogs with preview.
halvora_add_test(test_document LIBS halvora_ui halvora_test_main_qt SOURCES
  LxEditorTest.cpp
  LxDialogsTest.cpp
)
