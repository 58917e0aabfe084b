#include "imaging/LxL/LxLTBitmap.h"

#include "platform/PageMemory.h"

#include <algorithm>
#include <cstring>

bool DraftResampling = false;

namespace {

// Tiles of the quarter turns: 64 x 64 pixels of source and destination stay in L1/L2.
constexpr int32_t kTile = 64;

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

// Work big enough to be worth a thread team.
inline bool Parallel(int64_t Pixels)
{
  return Pixels >= (1 << 16);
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

bool TLxLTBitmap::Crop(const TRect& Rect)
{
  TRect r;
  if (!FPixels || !IntersectRect(r, Rect, GetBoundsRect()))
    return false;
  TImage image;
  if (!CreateImage(r.Width(), r.Height(), FHandle.PixelFormat, image))
    return false;
  image.Pixels->CopyRect(0, 0, r, *FPixels);
  Install(image);
  return true;
}

bool TLxLTBitmap::ResizeCanvas(int Width, int Height)
{
  TImage image;
  const uint32_t format = FPixels ? FHandle.PixelFormat : LxPixelFormat24;
  if (!CreateImage(Width, Height, format, image))
    return false;
  if (FPixels)
    image.Pixels->CopyRect(0, 0, GetBoundsRect(), *FPixels);
  Install(image);
  return true;
}

bool TLxLTBitmap::Resize(int Width, int Height)
{
  if (!FPixels || FHandle.PixelFormat != LxPixelFormat24)
    return false;
  TImage image;
  if (!CreateImage(Width, Height, FHandle.PixelFormat, image))
    return false;
  const TRect bounds(0, 0, Width, Height);
  if (DraftResampling) {
    TQuickDraftResampler resampler;
    Resample(*image.Pixels, bounds, bounds, resampler, GetBoundsRect(), *FPixels);
  } else {
    TLanczosResampler resampler;
    Resample(*image.Pixels, bounds, bounds, resampler, GetBoundsRect(), *FPixels);
  }
  Install(image);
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
#pragma omp parallel for schedule(static) if (Parallel(int64_t(w) * h))
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* sp = s.FBits + static_cast<ptrdiff_t>(y) * s.FStride + static_cast<ptrdiff_t>(w - 1) * 3;
    uint8_t* dp = d.FBits + static_cast<ptrdiff_t>(y) * d.FStride;
    // Four-byte moves of three-byte pixels: each store's fourth byte belongs to the next
    // pixel, stored right after. The first pixel (read at the row's end) and the last
    // (stored at the row's end) move three bytes, so nothing outside the row is touched.
    CopyPixel3(dp, sp);
    for (int32_t x = 1; x < w - 1; ++x)
      Move4(dp + 3 * x, sp - 3 * x);
    if (w > 1)
      CopyPixel3(dp + 3 * (w - 1), sp - 3 * (w - 1));
  }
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
#pragma omp parallel for schedule(static) if (Parallel(int64_t(FHandle.Width) * h))
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(d.FBits + static_cast<size_t>(y) * stride, s.FBits + static_cast<size_t>(h - 1 - y) * stride, stride);
  Install(image);
  return true;
}

namespace {

// Quarter turn of 24-bit pixels, tile by tile. New (NX, NY) comes from old (OX, OY):
// clockwise NX = H-1-OY, NY = OX; counter-clockwise NX = OY, NY = W-1-OX.
void Rotate24(const TLxPixels& S, TLxPixels& D, bool Clockwise)
{
  const int32_t w = S.FWidth;  // old
  const int32_t h = S.FHeight;
  const int32_t tilesX = (w + kTile - 1) / kTile;
  // One band of old columns (new rows) per task: within a new row the tiles are written
  // left to right by the same thread, which the four-byte stores below rely on.
#pragma omp parallel for schedule(dynamic, 1) if (Parallel(int64_t(w) * h))
  for (int32_t tx = 0; tx < tilesX; ++tx) {
    const int32_t ox0 = tx * kTile;
    const int32_t ox1 = std::min(ox0 + kTile, w);
    for (int32_t first = 0; first < h; first += kTile) {
      // New columns first .. last - 1 of this tile, written left to right.
      const int32_t last = std::min(first + kTile, h);
      for (int32_t ox = ox0; ox < ox1; ++ox) {
        const int32_t ny = Clockwise ? ox : w - 1 - ox;
        uint8_t* drow = D.FBits + static_cast<ptrdiff_t>(ny) * D.FStride;
        const uint8_t* scol = S.FBits + static_cast<ptrdiff_t>(ox) * 3;
        // The old last column has no pixel after it; the new last column no room after it.
        const bool wideRead = ox + 1 < w;
        // Old row of new column nx: h - 1 - nx clockwise, nx counter-clockwise.
        const int32_t wideLast = std::min(last, h - 1);
        uint8_t* dp = drow + static_cast<ptrdiff_t>(first) * 3;
        const ptrdiff_t step = Clockwise ? -static_cast<ptrdiff_t>(S.FStride) : S.FStride;
        const uint8_t* sp = scol + static_cast<ptrdiff_t>(Clockwise ? h - 1 - first : first) * S.FStride;
        int32_t nx = first;
        if (wideRead)
          for (; nx < wideLast; ++nx, dp += 3, sp += step)
            Move4(dp, sp);
        for (; nx < last; ++nx, dp += 3, sp += step)
          CopyPixel3(dp, sp);
      }
    }
  }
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
