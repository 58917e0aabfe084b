# The program with Lighting active on a real X display, and the Lighting demonstration played
# from start to finish with the real pointer.
halvora_add_test(LightingE2ETest LIBS halvora_ui halvora_test_main_qt
  SOURCES LightingDemoTest.cpp E2E TIMEOUT 240)
