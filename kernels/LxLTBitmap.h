#pragma once

// The one concrete image container. Its pixel memory comes from the page allocator
// and is painted and printed in place (see platform/LtBitmap) through a
// TLxDeviceContext, so tools' edits are visible to the next paint without any copy.
// Every operation except SetSize builds its replacement first and installs it only
// when that succeeded; on failure the old image stays and the result is false.

#include "kernels/LxBitmap.h"

#include <memory>

// The resampler of a whole-image resize: Lanczos, or the fast draft one that the preview
// reductions use.
enum class TLxResampling { Lanczos, Draft };

// Pixels of a TLxLTBitmap; the memory belongs to the bitmap.
class TLxLTPixels : public TLxPixels
{
};

// What is known of an image apart from its memory: all zero when the bitmap is empty.
struct TLxLTBitmapHandle
{
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  uint32_t PixelFormat = 0;
  size_t Size = 0;  // bytes of pixel memory
};

class TLxLTBitmap : public TLxBitmap
{
public:
  TLxLTBitmap() = default;
  ~TLxLTBitmap() override;
  TLxLTBitmap(const TLxLTBitmap&) = delete;
  TLxLTBitmap& operator=(const TLxLTBitmap&) = delete;

  int GetWidth() const override { return FHandle.Width; }
  int GetHeight() const override { return FHandle.Height; }
  TLxLTPixels* GetPixels() const override { return FPixels; }
  bool Draw(TLxDeviceContext* DC, const TRect& DestRect, const TRect& SourceRect,
            const TRect& ClipRect) override;
  bool Print(TLxDeviceContext* DC, const TRect& Rect) override;

  const TLxLTBitmapHandle& GetHandle() const { return FHandle; }
  uint32_t GetPixelFormat() const { return FHandle.PixelFormat; }

  // Releases the current image, then creates a black one; empty when that fails
  // (a zero or impossible size, an unknown format).
  bool SetSize(int Width, int Height, uint32_t PixelFormat = LxPixelFormat24);
  // A copy with its own memory; an empty bitmap clones to an empty bitmap.
  // Null only when the memory was refused.
  std::unique_ptr<TLxLTBitmap> Clone() const;
  // This image becomes a copy of Pixels (which start at (0, 0)).
  bool Assign(const TLxPixels& Pixels);
  // Buffer takes this image's format, bounds and pixels.
  bool CopyTo(TLxPixelBuffer& Buffer) const;
  // The two bitmaps exchange their images (no pixel is copied).
  void Swap(TLxLTBitmap& Other);
  // Keeps Rect ∩ bounds as the new image; false when that is empty.
  bool Crop(const TRect& Rect);
  bool MirrorHorizontal();  // left and right exchanged
  bool FlipVertical();      // top and bottom exchanged
  bool RotateLeft();        // quarter turn counter-clockwise
  bool RotateRight();       // quarter turn clockwise
  // Whole image resampled. 24-bit only.
  bool Resize(int Width, int Height, TLxResampling Resampling = TLxResampling::Lanczos);
  // New size without scaling; old pixels stay at the top-left, black beyond them.
  bool ResizeCanvas(int Width, int Height);
  // The same two as a new bitmap, this one unchanged (no full-size copy is needed to keep it);
  // null when refused.
  std::unique_ptr<TLxLTBitmap> ResizedCopy(int Width, int Height, TLxResampling Resampling = TLxResampling::Lanczos) const;
  std::unique_ptr<TLxLTBitmap> CanvasCopy(int Width, int Height) const;
  std::unique_ptr<TLxLTBitmap> CroppedCopy(const TRect& Rect) const;
  void Clear();

private:
  // A replacement image not yet installed.
  struct TImage
  {
    TLxLTPixels* Pixels = nullptr;
    TLxLTBitmapHandle Handle;
  };
  static bool CreateImage(int Width, int Height, uint32_t PixelFormat, TImage& Image);
  static void ReleaseImage(TImage& Image);
  void Install(TImage& Image);

  TLxLTPixels* FPixels = nullptr;
  TLxLTBitmapHandle FHandle;
};
