#include "kernels/Denoising.h"

#include "kernels/LxBitmap.h"
#include "kernels/PageMemory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

inline uint8_t RoundComponent(float V)
{
  // The filtered values are weighted means of bytes and stay within 0..255; the clamp only
  // keeps the conversion defined.
  const float r = std::nearbyint(V);
  if (!(r >= 0.0f))
    return 0;
  return static_cast<uint8_t>(r < 255.0f ? r : 255.0f);
}

}  // namespace

TDenoising::~TDenoising()
{
  LxFreePages(FSource, FGridBytes);
  LxFreePages(FResult, FGridBytes);
}

bool TDenoising::SetSize(int32_t Width, int32_t Height)
{
  if (Width < 0 || Height < 0)
    return false;
  if (Width == FWidth && Height == FHeight)
    return true;
  const size_t pixels = static_cast<size_t>(Width) * static_cast<size_t>(Height);
  if (pixels != 0 && pixels > std::numeric_limits<size_t>::max() / sizeof(TLxColorTriple))
    return false;
  const size_t bytes = pixels * sizeof(TLxColorTriple);
  TLxColorTriple* source = nullptr;
  TLxColorTriple* result = nullptr;
  if (bytes != 0) {
    source = static_cast<TLxColorTriple*>(LxAllocPages(bytes));
    result = source ? static_cast<TLxColorTriple*>(LxAllocPages(bytes)) : nullptr;
    if (!result) {
      LxFreePages(source, bytes);
      return false;
    }
  }
  LxFreePages(FSource, FGridBytes);
  LxFreePages(FResult, FGridBytes);
  FSource = source;
  FResult = result;
  FGridBytes = bytes;
  FWidth = Width;
  FHeight = Height;
  return true;
}

void TDenoising::SetPixel(int32_t X, int32_t Y, const uint8_t* Pixel)
{
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
    return;
  TLxColorTriple& t = WritableSourceRow(Y)[X];
  t.B = Pixel[0];
  t.G = Pixel[1];
  t.R = Pixel[2];
}

void TDenoising::GetPixel(int32_t X, int32_t Y, uint8_t* Pixel) const
{
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
    return;
  const TLxColorTriple& t = ResultRow(Y)[X];
  Pixel[0] = RoundComponent(t.B);
  Pixel[1] = RoundComponent(t.G);
  Pixel[2] = RoundComponent(t.R);
}

void TDenoising::FillSource(const TLxPixels& Source)
{
  if (!Source.FBits || Source.FBytesPerPixel != 3)
    return;
  const int32_t w = std::min(FWidth, Source.FWidth);
  const int32_t h = std::min(FHeight, Source.FHeight);
#pragma omp parallel for schedule(static) if (static_cast<int64_t>(w) * h > 65536)
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = Source.FBits + static_cast<ptrdiff_t>(y) * Source.FStride;
    float* t = &WritableSourceRow(y)->B;
    for (int32_t i = 0; i < 3 * w; ++i)
      t[i] = p[i];
  }
}

void TDenoising::StoreResult(TLxPixels& Target) const
{
  if (!Target.FBits || Target.FBytesPerPixel != 3)
    return;
  const int32_t w = std::min(FWidth, Target.FWidth);
  const int32_t h = std::min(FHeight, Target.FHeight);
#pragma omp parallel for schedule(static) if (static_cast<int64_t>(w) * h > 65536)
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = Target.FBits + static_cast<ptrdiff_t>(y) * Target.FStride;
    const float* t = &ResultRow(y)->B;
    for (int32_t i = 0; i < 3 * w; ++i) {
      // Round half to even by the 2^23 sum, exact for 0 <= v < 2^23; then the clamp.
      float v = t[i];
      v = v >= 0.0f ? v : 0.0f;
      v = v <= 255.0f ? v : 255.0f;
      p[i] = static_cast<uint8_t>((v + 0x1p23f) - 0x1p23f);
    }
  }
}
