# Opening and saving a 24-megapixel JPEG against bare libjpeg-turbo.
halvora_add_bench(BenchCodecs LIBS halvora_core SOURCES BenchCodecs.cpp JpegReference.h)
