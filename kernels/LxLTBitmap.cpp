#include "kernels/LxLTBitmap.h"

#include "kernels/LxCpuFeatures.h"
#include "kernels/LxParallel.h"
#include "kernels/PageMemory.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LX_X86 1
#endif

namespace {

// Tiles of the quarter turns: 128 x 128 pixels, source and destination together 96 KB,
// stay in L2 while each row segment is long enough for the hardware to stream.
constexpr int32_t kTile = 128;

inline void CopyPixel3(uint8_t* __restrict D, const uint8_t* __restrict S)
{
  std::memcpy(D, S, 3);
}

// Moves one pixel with a four-byte load and store; the caller guarantees that the byte
// after each pixel is inside the same row and that the one stored is rewritten afterwards.
inline void Move4(uint8_t* D, const uint8_t* S)
{
  uint32_t v;
  std::memcpy(&v, S, 4);
  std::memcpy(D, &v, 4);
}

// Dest row = Source row of W pixels back to front.
void MirrorRowPortable(uint8_t* D, const uint8_t* S, int32_t W)
{
  // Four-byte moves: each store's fourth byte belongs to the next pixel, stored right after,
  // and each load's fourth byte is the pixel to the right. The first pixel (read at the
  // row's end) and the last (stored at the row's end) move three bytes.
  const uint8_t* last = S + static_cast<ptrdiff_t>(W - 1) * 3;
  CopyPixel3(D, last);
  for (int32_t x = 1; x < W - 1; ++x)
    Move4(D + 3 * x, last - 3 * x);
  if (W > 1)
    CopyPixel3(D + static_cast<ptrdiff_t>(W - 1) * 3, S);
}

#ifdef LX_X86
// Stores 12 bytes of V without touching anything after them.
__attribute__((target("ssse3"))) inline void Store12(uint8_t* D, __m128i V)
{
  _mm_storel_epi64(reinterpret_cast<__m128i*>(D), V);
  const int32_t hi = _mm_cvtsi128_si32(_mm_srli_si128(V, 8));
  std::memcpy(D + 8, &hi, 4);
}

__attribute__((target("ssse3"))) void MirrorRowSsse3(uint8_t* D, const uint8_t* S, int32_t W)
{
  // Four pixels per step, read with 16-byte loads: the block for destination x starts at
  // source pixel W - 4 - x and the load ends 4 bytes after pixel W - 1 - x, which stays in
  // the row from x = 2 on. The first two and the tail go pixel by pixel.
  const __m128i reverse = _mm_setr_epi8(9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, -1, -1, -1, -1);
  int32_t x = 0;
  for (; x < std::min(W, 2); ++x)
    CopyPixel3(D + 3 * x, S + static_cast<ptrdiff_t>(W - 1 - x) * 3);
  for (; x + 4 <= W; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + static_cast<ptrdiff_t>(W - 4 - x) * 3));
    Store12(D + static_cast<ptrdiff_t>(x) * 3, _mm_shuffle_epi8(v, reverse));
  }
  for (; x < W; ++x)
    CopyPixel3(D + 3 * x, S + static_cast<ptrdiff_t>(W - 1 - x) * 3);
}
#endif

using TMirrorRow = void (*)(uint8_t*, const uint8_t*, int32_t);

// The vector paths here need no more than SSSE3, which every processor with AVX2 has.
bool UseSsse3()
{
#ifdef LX_X86
  return LxCpuFeatures().HasSsse3() && LxKernelPath() != TLxKernelPath::Portable;
#else
  return false;
#endif
}

TMirrorRow PickMirrorRow()
{
#ifdef LX_X86
  if (UseSsse3())
    return MirrorRowSsse3;
#endif
  return MirrorRowPortable;
}

// Pieces in equal shares, on all threads once the pixels are enough to be worth a thread team.
inline TLxParallelRun Shares(int64_t Pixels)
{
  return {.Schedule = TLxSchedule::Static, .Size = Pixels, .SerialBelow = 1 << 16};
}

}  // namespace

TLxLTBitmap::~TLxLTBitmap()
{
  Clear();
}

bool TLxLTBitmap::CreateImage(int Width, int Height, uint32_t PixelFormat, TImage& Image)
{
  Image = TImage();
  const int bits = PixelFormatBits(PixelFormat);
  if (Width <= 0 || Height <= 0 || bits <= 0 || bits % 8 != 0)
    return false;
  const int64_t stride = PixelStride(bits, Width);
  if (stride <= 0)
    return false;
  const int64_t size = stride * Height;
  if (size / Height != stride || static_cast<uint64_t>(size) > SIZE_MAX)
    return false;
  void* memory = LxAllocPages(static_cast<size_t>(size));
  if (!memory)
    return false;
  Image.Pixels = new TLxLTPixels;
  InitPixels(*Image.Pixels, TRect(0, 0, Width, Height), memory, PixelFormat, static_cast<int32_t>(stride));
  Image.Handle.Width = Width;
  Image.Handle.Height = Height;
  Image.Handle.BitsPerPixel = bits;
  Image.Handle.PixelFormat = PixelFormat;
  Image.Handle.Size = static_cast<size_t>(size);
  return true;
}

void TLxLTBitmap::ReleaseImage(TImage& Image)
{
  if (Image.Pixels) {
    LxFreePages(Image.Pixels->FBits, Image.Handle.Size);
    delete Image.Pixels;
  }
  Image = TImage();
}

void TLxLTBitmap::Install(TImage& Image)
{
  Clear();
  FPixels = Image.Pixels;
  FHandle = Image.Handle;
  Image = TImage();
}

void TLxLTBitmap::Clear()
{
  TImage old{FPixels, FHandle};
  ReleaseImage(old);
  FPixels = nullptr;
  FHandle = TLxLTBitmapHandle();
}

bool TLxLTBitmap::Draw(TLxDeviceContext* DC, const TRect& DestRect, const TRect& SourceRect, const TRect& ClipRect)
{
  if (!DC || !FPixels)
    return false;
  return DC->PaintPixels(*FPixels, SourceRect, DestRect, ClipRect);
}

bool TLxLTBitmap::Print(TLxDeviceContext* DC, const TRect& Rect)
{
  if (!DC || !FPixels)
    return false;
  return DC->PrintPixels(*FPixels, Rect);
}

bool TLxLTBitmap::SetSize(int Width, int Height, uint32_t PixelFormat)
{
  Clear();
  TImage image;
  if (!CreateImage(Width, Height, PixelFormat, image))
    return false;
  Install(image);
  return true;
}

std::unique_ptr<TLxLTBitmap> TLxLTBitmap::Clone() const
{
  auto copy = std::make_unique<TLxLTBitmap>();
  if (!FPixels)
    return copy;
  TImage image;
  if (!CreateImage(FHandle.Width, FHandle.Height, FHandle.PixelFormat, image))
    return nullptr;
  std::memcpy(image.Pixels->FBits, FPixels->FBits, FHandle.Size);
  copy->Install(image);
  return copy;
}

bool TLxLTBitmap::Assign(const TLxPixels& Pixels)
{
  // The copy is made before the old image goes, so that Pixels may be this bitmap's own.
  TImage image;
  if (!CreateImage(Pixels.FWidth, Pixels.FHeight, Pixels.FPixelFormat, image)) {
    Clear();
    return false;
  }
  image.Pixels->CopyRect(0, 0, Pixels.GetBounds(), Pixels);
  Install(image);
  return true;
}

bool TLxLTBitmap::CopyTo(TLxPixelBuffer& Buffer) const
{
  if (!Buffer.SetFormat(FHandle.PixelFormat, GetBoundsRect()))
    return false;
  if (FPixels)
    Buffer.CopyFrom(*FPixels);
  return true;
}

void TLxLTBitmap::Swap(TLxLTBitmap& Other)
{
  std::swap(FPixels, Other.FPixels);
  std::swap(FHandle, Other.FHandle);
}

std::unique_ptr<TLxLTBitmap> TLxLTBitmap::CroppedCopy(const TRect& Rect) const
{
  TRect r;
  if (!FPixels || !IntersectRect(r, Rect, GetBoundsRect()))
    return nullptr;
  TImage image;
  if (!CreateImage(r.Width(), r.Height(), FHandle.PixelFormat, image))
    return nullptr;
  image.Pixels->CopyRect(0, 0, r, *FPixels);
  auto copy = std::make_unique<TLxLTBitmap>();
  copy->Install(image);
  return copy;
}

bool TLxLTBitmap::Crop(const TRect& Rect)
{
  auto copy = CroppedCopy(Rect);
  if (!copy)
    return false;
  Swap(*copy);
  return true;
}

std::unique_ptr<TLxLTBitmap> TLxLTBitmap::CanvasCopy(int Width, int Height) const
{
  TImage image;
  const uint32_t format = FPixels ? FHandle.PixelFormat : LxPixelFormat24;
  if (!CreateImage(Width, Height, format, image))
    return nullptr;
  if (FPixels)
    image.Pixels->CopyRect(0, 0, GetBoundsRect(), *FPixels);
  auto copy = std::make_unique<TLxLTBitmap>();
  copy->Install(image);
  return copy;
}

bool TLxLTBitmap::ResizeCanvas(int Width, int Height)
{
  auto copy = CanvasCopy(Width, Height);
  if (!copy)
    return false;
  Swap(*copy);
  return true;
}

std::unique_ptr<TLxLTBitmap> TLxLTBitmap::ResizedCopy(int Width, int Height, TLxResampling Resampling) const
{
  if (!FPixels || FHandle.PixelFormat != LxPixelFormat24)
    return nullptr;
  TImage image;
  if (!CreateImage(Width, Height, FHandle.PixelFormat, image))
    return nullptr;
  const TRect bounds(0, 0, Width, Height);
  if (Resampling == TLxResampling::Draft) {
    TQuickDraftResampler resampler;
    Resample(*image.Pixels, bounds, bounds, resampler, GetBoundsRect(), *FPixels);
  } else {
    TLanczosResampler resampler;
    Resample(*image.Pixels, bounds, bounds, resampler, GetBoundsRect(), *FPixels);
  }
  auto copy = std::make_unique<TLxLTBitmap>();
  copy->Install(image);
  return copy;
}

bool TLxLTBitmap::Resize(int Width, int Height, TLxResampling Resampling)
{
  auto copy = ResizedCopy(Width, Height, Resampling);
  if (!copy)
    return false;
  Swap(*copy);
  return true;
}

bool TLxLTBitmap::MirrorHorizontal()
{
  if (!FPixels || FHandle.PixelFormat != LxPixelFormat24)
    return false;
  TImage image;
  if (!CreateImage(FHandle.Width, FHandle.Height, FHandle.PixelFormat, image))
    return false;
  const TLxPixels& s = *FPixels;
  TLxPixels& d = *image.Pixels;
  const int32_t w = FHandle.Width;
  const int32_t h = FHandle.Height;
  const TMirrorRow mirrorRow = PickMirrorRow();
  LxParallelItems(h, Shares(int64_t(w) * h), [&](int64_t y) {
    const uint8_t* sp = s.FBits + y * s.FStride;
    uint8_t* dp = d.FBits + y * d.FStride;
    mirrorRow(dp, sp, w);
  });
  Install(image);
  return true;
}

bool TLxLTBitmap::FlipVertical()
{
  if (!FPixels || FHandle.PixelFormat != LxPixelFormat24)
    return false;
  TImage image;
  if (!CreateImage(FHandle.Width, FHandle.Height, FHandle.PixelFormat, image))
    return false;
  const TLxPixels& s = *FPixels;
  TLxPixels& d = *image.Pixels;
  const int32_t h = FHandle.Height;
  const size_t stride = static_cast<size_t>(s.FStride);
  LxParallelItems(h, Shares(int64_t(FHandle.Width) * h), [&](int64_t y) {
    std::memcpy(d.FBits + static_cast<size_t>(y) * stride, s.FBits + static_cast<size_t>(h - 1 - y) * stride, stride);
  });
  Install(image);
  return true;
}

namespace {

// Quarter turn of 24-bit pixels, tile by tile. New (NX, NY) comes from old (OX, OY):
// clockwise NX = H-1-OY, NY = OX; counter-clockwise NX = OY, NY = W-1-OX.
// One pixel: the scalar path and the ragged edges of the vector path.
inline void RotatePixel(const TLxPixels& S, TLxPixels& D, bool Clockwise, int32_t OX, int32_t OY)
{
  const int32_t nx = Clockwise ? S.FHeight - 1 - OY : OY;
  const int32_t ny = Clockwise ? OX : S.FWidth - 1 - OX;
  CopyPixel3(D.FBits + static_cast<ptrdiff_t>(ny) * D.FStride + static_cast<ptrdiff_t>(nx) * 3,
             S.FBits + static_cast<ptrdiff_t>(OY) * S.FStride + static_cast<ptrdiff_t>(OX) * 3);
}

void RotateTilePortable(const TLxPixels& S, TLxPixels& D, bool Clockwise, int32_t OX0, int32_t OX1, int32_t OY0,
                        int32_t OY1)
{
  for (int32_t ox = OX0; ox < OX1; ++ox)
    for (int32_t oy = OY0; oy < OY1; ++oy)
      RotatePixel(S, D, Clockwise, ox, oy);
}

#ifdef LX_X86
// Blocks of 4 x 4 pixels: four 12-byte rows widened to 32-bit lanes, transposed, narrowed
// and stored 12 bytes at a time. Loads read 16 bytes, so a block needs two pixels of the
// old row after it; the rest of the tile goes pixel by pixel.
__attribute__((target("ssse3"))) void RotateTileSsse3(const TLxPixels& S, TLxPixels& D, bool Clockwise,
                                                       int32_t OX0, int32_t OX1, int32_t OY0, int32_t OY1)
{
  const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const int32_t w = S.FWidth;
  const int32_t h = S.FHeight;
  const int32_t oxBlocks = std::min(OX1, w - 2);  // a block at ox reads up to pixel ox + 5
  int32_t ox = OX0;
  for (; ox + 4 <= oxBlocks; ox += 4) {
    int32_t oy = OY0;
    for (; oy + 4 <= OY1; oy += 4) {
      // Rows in the order of the new columns, left to right.
      const uint8_t* r[4];
      for (int k = 0; k < 4; ++k) {
        const int32_t row = Clockwise ? oy + 3 - k : oy + k;
        r[k] = S.FBits + static_cast<ptrdiff_t>(row) * S.FStride + static_cast<ptrdiff_t>(ox) * 3;
      }
      const __m128i r0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[0])), widen);
      const __m128i r1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[1])), widen);
      const __m128i r2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[2])), widen);
      const __m128i r3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[3])), widen);
      const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
      const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
      const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
      const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
      const __m128i c[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3),
                            _mm_unpackhi_epi64(t2, t3)};
      const int32_t nx = Clockwise ? h - 4 - oy : oy;
      for (int k = 0; k < 4; ++k) {
        const int32_t ny = Clockwise ? ox + k : w - 1 - (ox + k);
        Store12(D.FBits + static_cast<ptrdiff_t>(ny) * D.FStride + static_cast<ptrdiff_t>(nx) * 3,
                _mm_shuffle_epi8(c[k], narrow));
      }
    }
    RotateTilePortable(S, D, Clockwise, ox, ox + 4, oy, OY1);
  }
  RotateTilePortable(S, D, Clockwise, ox, OX1, OY0, OY1);
}
#endif

// Prefetch hints for the old rows and new rows of one tile (hints never fault).
void PrefetchTile(const TLxPixels& S, const TLxPixels& D, bool Clockwise, int32_t OX0, int32_t OX1, int32_t OY0,
                  int32_t OY1)
{
  const ptrdiff_t sbytes = static_cast<ptrdiff_t>(OX1 - OX0) * 3;
  for (int32_t oy = OY0; oy < OY1; ++oy) {
    const uint8_t* p = S.FBits + static_cast<ptrdiff_t>(oy) * S.FStride + static_cast<ptrdiff_t>(OX0) * 3;
    for (ptrdiff_t b = 0; b < sbytes; b += 64)
      __builtin_prefetch(p + b, 0);
  }
  const int32_t h = S.FHeight;
  const int32_t nx0 = Clockwise ? h - OY1 : OY0;
  const ptrdiff_t dbytes = static_cast<ptrdiff_t>(OY1 - OY0) * 3;
  for (int32_t ox = OX0; ox < OX1; ++ox) {
    const int32_t ny = Clockwise ? ox : S.FWidth - 1 - ox;
    const uint8_t* p = D.FBits + static_cast<ptrdiff_t>(ny) * D.FStride + static_cast<ptrdiff_t>(nx0) * 3;
    for (ptrdiff_t b = 0; b < dbytes; b += 64)
      __builtin_prefetch(p + b, 1);
  }
}

using TRotateTile = void (*)(const TLxPixels&, TLxPixels&, bool, int32_t, int32_t, int32_t, int32_t);

void Rotate24(const TLxPixels& S, TLxPixels& D, bool Clockwise)
{
#ifdef LX_X86
  const TRotateTile tile = UseSsse3() ? RotateTileSsse3 : RotateTilePortable;
#else
  const TRotateTile tile = RotateTilePortable;
#endif
  const int32_t w = S.FWidth;  // old
  const int32_t h = S.FHeight;
  const int32_t tilesX = (w + kTile - 1) / kTile;
  const int32_t tilesY = (h + kTile - 1) / kTile;
  const int64_t tiles = static_cast<int64_t>(tilesX) * tilesY;
  // Tiles in the order of the new rows, so each thread writes whole bands of them. Every
  // tile first asks for the rows of the next one: a tile's 2 x 128 short row segments are
  // too scattered for the hardware prefetcher, and waiting for each costs more than moving it.
  LxParallelItems(tiles, Shares(int64_t(w) * h), [&](int64_t t) {
    if (t + 1 < tiles) {
      const int32_t px0 = static_cast<int32_t>((t + 1) / tilesY) * kTile;
      const int32_t py0 = static_cast<int32_t>((t + 1) % tilesY) * kTile;
      PrefetchTile(S, D, Clockwise, px0, std::min(px0 + kTile, w), py0, std::min(py0 + kTile, h));
    }
    const int32_t ox0 = static_cast<int32_t>(t / tilesY) * kTile;
    const int32_t oy0 = static_cast<int32_t>(t % tilesY) * kTile;
    tile(S, D, Clockwise, ox0, std::min(ox0 + kTile, w), oy0, std::min(oy0 + kTile, h));
  });
}

}  // namespace

bool TLxLTBitmap::RotateLeft()
{
  if (!FPixels || FHandle.PixelFormat != LxPixelFormat24)
    return false;
  TImage image;
  if (!CreateImage(FHandle.Height, FHandle.Width, FHandle.PixelFormat, image))
    return false;
  Rotate24(*FPixels, *image.Pixels, false);
  Install(image);
  return true;
}

bool TLxLTBitmap::RotateRight()
{
  if (!FPixels || FHandle.PixelFormat != LxPixelFormat24)
    return false;
  TImage image;
  if (!CreateImage(FHandle.Height, FHandle.Width, FHandle.PixelFormat, image))
    return false;
  Rotate24(*FPixels, *image.Pixels, true);
  Install(image);
  return true;
}
