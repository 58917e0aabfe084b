# halvora-cli lighten over 20 generated 12-megapixel JPEGs against the bare decode + encode of
# the same files, and one 24-megapixel JPEG against GEGL's shadows-highlights when installed.
halvora_add_bench(BenchCli LIBS halvora_core SOURCES BenchCli.cpp)
add_dependencies(BenchCli halvora-cli)
target_compile_definitions(BenchCli PRIVATE HALVORA_CLI_PATH="$<TARGET_FILE:halvora-cli>")
