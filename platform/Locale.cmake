target_sources(halvora_core PRIVATE Locale.h Locale.cpp Iconv.h Iconv.cpp)
