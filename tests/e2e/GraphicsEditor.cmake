# The real program opens a demonstration photo at Best Fit; the pointer over it fills the status
# bar. A screenshot of the screen is kept as an artifact.
halvora_add_test(test_e2e_graphics_editor E2E TIMEOUT 120 LIBS halvora_ui SOURCES
  GraphicsEditorTest.cpp
  GraphicsEditorPointer.cpp
)
