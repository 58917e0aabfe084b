halvora_add_test(test_lxclasses LIBS halvora_core GTest::gtest_main
  SOURCES
    LxClassesSdfTest.cpp
    LxClassesPropertiesTest.cpp
    LxClassesHistoryTest.cpp
    LxClassesFormatsTest.cpp)
