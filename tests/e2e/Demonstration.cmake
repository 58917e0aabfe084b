# The demonstrations dialog starts a demonstration that drives the real pointer on an X display.
halvora_add_test(DemonstrationE2ETest LIBS halvora_ui halvora_test_main_qt
  SOURCES DemonstrationTest.cpp E2E TIMEOUT 120)
