# Demonstration module: registry, targets, commands, start and stop, recording, dialog.
halvora_add_test(LxDemonstrationTest LIBS halvora_ui halvora_test_main_qt
  SOURCES LxDemonstrationTest.cpp)
