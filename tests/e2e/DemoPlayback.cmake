# A demonstration drives the real pointer and buttons on an X display.
halvora_add_test(DemoPlaybackE2ETest LIBS halvora_ui halvora_test_main_qt
  SOURCES DemoPlaybackTest.cpp E2E TIMEOUT 120)
