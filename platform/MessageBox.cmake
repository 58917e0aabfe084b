# Message boxes with the platform's numbers (widgets) and the named mutex (libc only).
target_sources(halvora_ui PRIVATE MessageBox.h MessageBox.cpp)
target_sources(halvora_core PRIVATE NamedMutex.h NamedMutex.cpp)
