halvora_add_test(LxImagePyramidTest LIBS halvora_kernels GTest::gtest_main SOURCES LxImagePyramidTest.cpp)
