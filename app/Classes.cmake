# LxClasses: method lists, structured data format, property bags, command history,
# file formats and map modes.
target_sources(halvora_core PRIVATE LxClasses.h LxClasses.cpp)
