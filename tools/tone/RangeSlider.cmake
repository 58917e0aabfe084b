# The two-thumb range slider of the Lighting frame (a hand-painted widget).
target_sources(halvora_ui PRIVATE
  MkRangeSlider.h
  MkRangeSlider.cpp
)
