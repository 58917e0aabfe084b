halvora_add_test(test_localizer LIBS halvora_core GTest::gtest_main SOURCES LxLocalizerTest.cpp)
