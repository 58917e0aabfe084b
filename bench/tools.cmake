# The Lighting tool in the editor on a 24-megapixel photograph: preview Apply against a plain
# copy of the reduced image, Lighten, and Finishing against the engine's full-size computation.
halvora_add_bench(BenchTools LIBS halvora_ui SOURCES BenchTools.cpp)
