# Local-mean engine and the Lighting / Local contrast arithmetic.
halvora_add_test(QuickAverageTest LIBS halvora_kernels GTest::gtest_main
  SOURCES QuickAverageTest.cpp EngineReference.h)
halvora_add_test(LxB3ComputeTest LIBS halvora_kernels GTest::gtest_main
  SOURCES LxB3ComputeTest.cpp EngineReference.h)
