# Demonstration scripts: file reader, line and parameter syntax, directive expansion.
halvora_add_fuzzer(FuzzDemoScript LIBS halvora_core SOURCES FuzzDemoScript.cpp)
