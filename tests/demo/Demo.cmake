# Demonstration script language, playback, balloon and input synthesis.
halvora_add_test(LxDemoLanguageTest LIBS halvora_core GTest::gtest_main
  SOURCES LxDemoLanguageTest.cpp)
halvora_add_test(LxDemoTest LIBS halvora_ui halvora_test_main_qt
  SOURCES LxDemoTest.cpp InputSynthTest.cpp)
