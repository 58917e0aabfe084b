/*
 * Fills a four-curve histogram from a 24-bit pixel view, optionally sampling a regular grid of
 * pixels. It also computes a sampling step that keeps the number of visited pixels near a budget.
 */
#include "kernels/LxHistogram.h"

#include <algorithm>
#include <cmath>

uint32_t TLxHistogram::Peak() const
{
  uint32_t peak = 1;
  // Bins 0 and 255 are skipped, and starting at 1 means an empty histogram still reports a peak of
  // 1.
  for (int i = 1; i < 255; ++i)
    peak = std::max({peak, Red[i], Green[i], Blue[i], Brightness[i]});
  return peak;
}

bool LxCountHistogram(const TLxPixels& Pixels, TLxHistogram& Histogram, int32_t Step)
{
  Histogram = TLxHistogram();
  if (!Pixels.FBits || Pixels.FBytesPerPixel != 3 || Step < 1)
    return false;
  // Four tables side by side in one block of memory; one row at a time keeps them in cache.
  uint32_t* red = Histogram.Red;
  uint32_t* green = Histogram.Green;
  uint32_t* blue = Histogram.Blue;
  uint32_t* bright = Histogram.Brightness;
  const ptrdiff_t advance = static_cast<ptrdiff_t>(Step) * 3;
  uint64_t count = 0;
  for (int32_t y = 0; y < Pixels.FHeight; y += Step) {
    const uint8_t* p = Pixels.FBits + static_cast<ptrdiff_t>(y) * Pixels.FStride;
    for (int32_t x = 0; x < Pixels.FWidth; x += Step, p += advance) {
      const uint8_t b = p[0], g = p[1], r = p[2];
      ++blue[b];
      ++green[g];
      ++red[r];
      // Brightness is binned by the largest channel: (r, g, b) = (200, 50, 10) counts in bin 200.
      ++bright[std::max({r, g, b})];
      ++count;
    }
  }
  Histogram.Count = count;
  return true;
}

int32_t LxHistogramStep(int32_t Width, int32_t Height, int64_t MaxPixels)
{
  const double pixels = static_cast<double>(std::max(Width, 0)) * static_cast<double>(std::max(Height, 0));
  if (MaxPixels <= 0 || pixels <= static_cast<double>(MaxPixels))
    return 1;
  // For example, 4000 x 3000 with a budget of 1000000 gives sqrt(12) ≈ 3.46, rounded up to a step
  // of 4, which visits 1000 x 750 pixels.
  return static_cast<int32_t>(std::ceil(std::sqrt(pixels / static_cast<double>(MaxPixels))));
}
