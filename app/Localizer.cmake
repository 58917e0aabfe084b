target_sources(halvora_core PRIVATE LxLocalizer.h LxLocalizer.cpp)
