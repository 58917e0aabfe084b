# The two-thumb range slider: values, events, keys, mouse and its painted geometry.
halvora_add_test(MkRangeSliderTest LIBS halvora_ui halvora_test_main_qt
  SOURCES MkRangeSliderTest.cpp)
