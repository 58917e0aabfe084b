halvora_add_test(test_locale LIBS halvora_core GTest::gtest_main
  SOURCES LocaleTest.cpp LocaleIconvTest.cpp)
