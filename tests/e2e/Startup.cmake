# Starts the real program twice with a private settings folder and closes it with SIGTERM.
halvora_add_test(test_e2e_startup E2E TIMEOUT 120 LIBS halvora_core SOURCES StartupTest.cpp)
