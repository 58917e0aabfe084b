# The LXI format's byte rules, shared by the image document and halvora-cli.
target_sources(halvora_core PRIVATE LxLxi.h LxLxi.cpp)
