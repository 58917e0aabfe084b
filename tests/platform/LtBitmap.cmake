halvora_add_test(LtBitmapTest LIBS halvora_core GTest::gtest_main SOURCES LtBitmapTest.cpp)
