#pragma once

// Counts of the values of a 24-bit image: red, green and blue each, and brightness as the
// program measures it elsewhere (the largest of the three, which Lighting and saturation keep).

#include "kernels/LxBitmap.h"

#include <cstdint>

struct TLxHistogram
{
  uint32_t Red[256] = {};
  uint32_t Green[256] = {};
  uint32_t Blue[256] = {};
  uint32_t Brightness[256] = {};
  // Pixels counted.
  uint64_t Count = 0;

  // The largest count of any curve, without the two ends (clipped shadows and highlights
  // would flatten every other bin); at least 1.
  uint32_t Peak() const;
};

// Counts every Step-th pixel of every Step-th row (Step 1: all of them) into a zeroed
// Histogram. False, with the histogram empty, without 24-bit pixels or for Step < 1.
bool LxCountHistogram(const TLxPixels& Pixels, TLxHistogram& Histogram, int32_t Step = 1);

// The step that visits about MaxPixels pixels of a Width x Height image (1 for smaller ones).
int32_t LxHistogramStep(int32_t Width, int32_t Height, int64_t MaxPixels);
