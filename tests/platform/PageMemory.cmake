# Pixel memory from the page allocator and the reuse of released blocks.
halvora_add_test(PageMemoryTest LIBS halvora_kernels GTest::gtest_main
  SOURCES PageMemoryTest.cpp)
