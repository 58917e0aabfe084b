# Pointer and button synthesis for demonstrations (XTest on X11, Qt events offscreen).
target_sources(halvora_ui PRIVATE InputSynth.h InputSynth.cpp)
