# Application object, modules, forms and frames, main window.
halvora_add_test(test_spine LIBS halvora_ui halvora_test_main_qt SOURCES
  LxApplicationTest.cpp
  LxModuleTest.cpp
  LxMainFormTest.cpp
)
