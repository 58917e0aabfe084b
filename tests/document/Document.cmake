# Documents and the editor module; open and save dialogs with preview. The dialogs get their
# own program: it links only what the preview thread needs, so it also runs under the thread
# sanitizer.
halvora_add_test(test_document LIBS halvora_ui halvora_test_main_qt SOURCES
  LxEditorTest.cpp
)
halvora_add_test(test_document_dialogs LIBS halvora_ui halvora_test_main_qt SOURCES
  LxDialogsTest.cpp
)
