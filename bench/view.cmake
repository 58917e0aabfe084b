halvora_add_bench(BenchView LIBS halvora_ui SOURCES BenchView.cpp)
