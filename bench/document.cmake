# Opening and saving a 24-megapixel JPEG through the image document against bare libjpeg-turbo.
halvora_add_bench(BenchDocument LIBS halvora_ui SOURCES BenchDocument.cpp JpegReference.h)
