# Local-mean engine, Lighting and Local contrast at 24 megapixels, against a plain copy,
# a plain two-pass box mean and OpenCV when it is installed.
halvora_add_bench(BenchEngine LIBS halvora_kernels SOURCES BenchEngine.cpp)
