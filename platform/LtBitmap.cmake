# Painting and printing of pixel memory with QPainter (core layer: QtGui).
target_sources(halvora_core PRIVATE
  LtBitmap.h
  LtBitmap.cpp
)
