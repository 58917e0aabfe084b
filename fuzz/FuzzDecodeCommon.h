// Shared by the decoder fuzzers: decode into rows with a guard band, small images only so that
// each run stays quick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace LxFuzz {

constexpr int64_t kMaxFuzzPixels = int64_t(1) << 22;

template <typename DecodeFn>
void DecodeChecked(int width, int height, DecodeFn decode)
{
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxFuzzPixels) return;
  const std::ptrdiff_t stride = std::ptrdiff_t(width) * 3 + 5;
  std::vector<uint8_t> rows(size_t(stride) * size_t(height) + 8, 0x5A);
  decode(rows.data(), stride);
  for (int y = 0; y < height; ++y)
    for (std::ptrdiff_t i = std::ptrdiff_t(width) * 3; i < stride; ++i)
      if (rows[size_t(y * stride + i)] != 0x5A) std::abort();  // wrote past a row
}

}  // namespace LxFuzz
