# Documents and the editor module; open and save dialogs with preview.
target_sources(halvora_ui PRIVATE
  LxEditor.h
  LxEditor.cpp
  LxDialogs.h
  LxDialogs.cpp
)
