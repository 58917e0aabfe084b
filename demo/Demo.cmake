# Demonstrations: the script language (core) and playback with its balloon (widgets).
target_sources(halvora_core PRIVATE
  LxDemoLanguage.h
  LxDemoLanguage.cpp
)
target_sources(halvora_ui PRIVATE
  LxDemo.h
  LxDemo.cpp
)
