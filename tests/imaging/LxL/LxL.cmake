halvora_add_test(LxBitmapTest LIBS halvora_kernels GTest::gtest_main SOURCES LxBitmapTest.cpp)
halvora_add_test(LxLTBitmapTest LIBS halvora_kernels GTest::gtest_main SOURCES LxLTBitmapTest.cpp)
