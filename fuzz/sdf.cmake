halvora_add_fuzzer(FuzzSdfReader LIBS halvora_core SOURCES FuzzSdfReader.cpp)
