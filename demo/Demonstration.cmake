# Demonstration module: the registry of named controls and commands, and the dialog.
target_sources(halvora_ui PRIVATE
  LxDemonstration.h
  LxDemonstration.cpp
)
