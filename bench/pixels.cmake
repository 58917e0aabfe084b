halvora_add_bench(BenchPixels LIBS halvora_kernels SOURCES BenchPixels.cpp)
