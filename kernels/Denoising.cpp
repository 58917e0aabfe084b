/*
 * Keeps a floating-point copy of a 24-bit image and a second grid of the same size for the
 * filtered result, both as reserved pages that are freed and replaced together. SetSize reserves
 * the two grids and resets their mapped flags. FillSource maps the source pages once, then
 * converts buffer rows to floats in parallel. SetPixel and GetPixel reach single pixels, and
 * StoreResult rounds and clamps result rows back into a buffer. MapResult maps the result grid's
 * pages once before a pass fills it.
 */
#include "kernels/Denoising.h"

#include "kernels/LxBitmap.h"
#include "kernels/LxParallel.h"
#include "kernels/PageMemory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rows of a w x h conversion in equal shares; a small image stays on one thread.
TLxParallelRun RowsRun(int32_t W, int32_t H)
{
  return {.Schedule = TLxSchedule::Static, .Size = static_cast<int64_t>(W) * H, .SerialBelow = 65537};
}

inline uint8_t RoundComponent(float V)
{
  // The filtered values are weighted means of bytes and stay within 0..255; the clamp only
  // keeps the conversion defined.
  const float r = std::nearbyint(V);
  // The test is negated so that NaN, which fails every comparison, also returns 0; -0.3 rounds to
  // -0, passes the test and casts to 0.
  if (!(r >= 0.0f))
    return 0;
  return static_cast<uint8_t>(r < 255.0f ? r : 255.0f);
}

// Count bytes to floats, and floats rounded (halves to even by the 2^23 sum, exact for
// 0 <= v < 2^23) and clamped back to bytes; built for the wider instruction sets too.
__attribute__((target_clones("avx512f", "avx2", "default")))
void BytesToFloats(const uint8_t* P, float* T, int32_t Count)
{
  // Each byte converts to a float exactly; Count covers all three components of a row, 3 * width.
  for (int32_t i = 0; i < Count; ++i)
    T[i] = P[i];
}

typedef float TFloats16 __attribute__((vector_size(64)));
typedef int32_t TInts16 __attribute__((vector_size(64)));
typedef uint8_t TBytes16 __attribute__((vector_size(16)));

__attribute__((target_clones("avx512f", "avx2", "default")))
void FloatsToBytes(const float* T, uint8_t* P, int32_t Count)
{
  int32_t i = 0;
  // Sixteen floats become sixteen bytes per step; the scalar loop below takes the remaining fewer
  // than 16 with the same arithmetic, so both give the same bytes.
  for (; i + 16 <= Count; i += 16) {
    TFloats16 v;
    __builtin_memcpy(&v, T + i, sizeof v);
    // NaN fails the first comparison and becomes 0, so the sum below always starts from a value
    // within 0..255.
    v = v >= 0.0f ? v : 0.0f;
    v = v <= 255.0f ? v : 255.0f;
    // Adding 2^23 leaves no fraction bits, so the addition itself rounds to nearest even: 2.5 +
    // 2^23 rounds to 8388610, and subtracting gives 2. The exact integer then narrows to a byte
    // without loss.
    const TBytes16 b = __builtin_convertvector(__builtin_convertvector((v + 0x1p23f) - 0x1p23f, TInts16), TBytes16);
    __builtin_memcpy(P + i, &b, sizeof b);
  }
  for (; i < Count; ++i) {
    float v = T[i];
    v = v >= 0.0f ? v : 0.0f;
    v = v <= 255.0f ? v : 255.0f;
    P[i] = static_cast<uint8_t>(static_cast<int32_t>((v + 0x1p23f) - 0x1p23f));
  }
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
  // The same size keeps both grids, their contents and their mapped flags.
  if (Width == FWidth && Height == FHeight)
    return true;
  const size_t pixels = static_cast<size_t>(Width) * static_cast<size_t>(Height);
  // Rejects a pixel count whose product with the triple size would wrap.
  if (pixels != 0 && pixels > std::numeric_limits<size_t>::max() / sizeof(TLxColorTriple))
    return false;
  const size_t bytes = pixels * sizeof(TLxColorTriple);
  TLxColorTriple* source = nullptr;
  TLxColorTriple* result = nullptr;
  // A zero-sized image reserves nothing; both grids become null.
  if (bytes != 0) {
    source = static_cast<TLxColorTriple*>(LxReservePages(bytes));
    // Result pages are reserved only after the source pages; if either fails, the new source is
    // freed and the old grids stay untouched.
    result = source ? static_cast<TLxColorTriple*>(LxReservePages(bytes)) : nullptr;
    if (!result) {
      LxFreePages(source, bytes);
      return false;
    }
  }
  // The old grids are released only once both new ones exist.
  LxFreePages(FSource, FGridBytes);
  LxFreePages(FResult, FGridBytes);
  FSource = source;
  FResult = result;
  FGridBytes = bytes;
  // New pages are not mapped yet, so the next FillSource and MapResult must map them again.
  FSourceMapped = FResultMapped = false;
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
  // Each component goes through RoundComponent: halves to even, clamped to 0..255.
  Pixel[0] = RoundComponent(t.B);
  Pixel[1] = RoundComponent(t.G);
  Pixel[2] = RoundComponent(t.R);
}

void TDenoising::FillSource(const TLxPixels& Source)
{
  if (!Source.FBits || Source.FBytesPerPixel != 3)
    return;
  // Only the top-left overlap of the buffer and the grids is converted.
  const int32_t w = std::min(FWidth, Source.FWidth);
  const int32_t h = std::min(FHeight, Source.FHeight);
  if (!FSourceMapped) {
    LxMapPages(FSource, FGridBytes);
    FSourceMapped = true;
  }
  LxParallelItems(h, RowsRun(w, h), [&](int64_t y) {
    // A row of triples is 3 * w consecutive floats in blue, green, red order, the same order as
    // the buffer's bytes, so the row converts as one run.
    BytesToFloats(Source.FBits + y * Source.FStride, &WritableSourceRow(static_cast<int32_t>(y))->B, 3 * w);
  });
}

void TDenoising::MapResult()
{
  if (!FResultMapped) {
    LxMapPages(FResult, FGridBytes);
    FResultMapped = true;
  }
}

void TDenoising::StoreResult(TLxPixels& Target) const
{
  if (!Target.FBits || Target.FBytesPerPixel != 3)
    return;
  const int32_t w = std::min(FWidth, Target.FWidth);
  const int32_t h = std::min(FHeight, Target.FHeight);
  LxParallelItems(h, RowsRun(w, h), [&](int64_t y) {
    // Reads the result grid as is; it does not map it first.
    FloatsToBytes(&ResultRow(static_cast<int32_t>(y))->B, Target.FBits + y * Target.FStride, 3 * w);
  });
}
