# halvora-cli: the batch tool. Its units form a small library shared by the program, its
# tests and its benchmark.
add_library(halvora_cli STATIC
  LxBatchImage.h
  LxBatchImage.cpp
  LxBatch.h
  LxBatch.cpp
)
halvora_layer(halvora_cli)
target_link_libraries(halvora_cli PUBLIC halvora_core)
target_compile_definitions(halvora_cli PRIVATE HALVORA_VERSION="${PROJECT_VERSION}")

halvora_program(halvora-cli halvora-cli.cpp)
target_link_libraries(halvora-cli PRIVATE halvora_cli)
