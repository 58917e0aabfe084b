#pragma once

// The in-memory image model: pixel format codes, pixel access over a rectangle of
// memory (TLxPixels), its memory-owning kind (TLxPixelBuffer), the abstract image
// container (TLxBitmap), separable fixed-point resampling and small pixel operations.
// Every image, working copy, undo snapshot and paint surface uses the one layout
// defined here: 24-bit blue-green-red, rows top to bottom, stride padded to 4 bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

// Half-open rectangle [Left, Right) x [Top, Bottom), as the platform's RECT.
struct TRect
{
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  constexpr TRect() = default;
  constexpr TRect(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom)
    : Left(ALeft), Top(ATop), Right(ARight), Bottom(ABottom) {}

  constexpr int32_t Width() const { return Right - Left; }
  constexpr int32_t Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  constexpr bool operator==(const TRect&) const = default;
};

// Intersection of A and B into Dest; false (and Dest all zero) when it is empty.
bool IntersectRect(TRect& Dest, const TRect& A, const TRect& B);
// The smallest rectangle holding A and B; an empty rectangle adds nothing.
constexpr TRect LxUnionRect(const TRect& A, const TRect& B)
{
  if (A.IsEmpty())
    return B.IsEmpty() ? A : B;
  if (B.IsEmpty())
    return A;
  return TRect(A.Left < B.Left ? A.Left : B.Left, A.Top < B.Top ? A.Top : B.Top,
               A.Right > B.Right ? A.Right : B.Right, A.Bottom > B.Bottom ? A.Bottom : B.Bottom);
}
// A moved by (DX, DY).
constexpr TRect OffsetRect(const TRect& A, int32_t DX, int32_t DY)
{
  return TRect(A.Left + DX, A.Top + DY, A.Right + DX, A.Bottom + DY);
}

// Pixel format codes. Every image of the system is 24-bit; the 32-bit code only
// appears in translations to other libraries' formats.
constexpr uint32_t LxPixelFormat24 = 0x1012;  // blue, green, red
constexpr uint32_t LxPixelFormat32 = 0x1112;  // blue, green, red, alpha

// Bits per pixel of a format code (0 for unknown colour models).
int PixelFormatBits(uint32_t Code);
// Bytes per pixel: the bits shifted right by 3, masked to five bits.
int PixelFormatBytes(uint32_t Code);
// Bytes from one row to the next for Width pixels of Bits each, padded to 4 bytes;
// -1 when it does not fit a signed 32-bit stride.
int64_t PixelStride(int Bits, int64_t Width);

// Pixel access over a rectangle of memory that somebody else owns. Copyable view.
class TLxPixels
{
public:
  uint8_t* FBits = nullptr;     // top-left pixel of the covered rectangle, null without memory
  int32_t FLeft = 0;            // image coordinates of that corner
  int32_t FTop = 0;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FStride = 0;          // bytes from one row to the next
  uint32_t FPixelFormat = 0;
  int32_t FBytesPerPixel = 0;

  void GetBounds(TRect& Rect) const { Rect = GetBounds(); }
  TRect GetBounds() const { return TRect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }

  // No bounds check: callers stay inside the bounds.
  uint8_t* PixelPtr(int32_t X, int32_t Y) const
  {
    return FBits + static_cast<ptrdiff_t>(X - FLeft) * FBytesPerPixel
                 + static_cast<ptrdiff_t>(Y - FTop) * FStride;
  }

  // Copies the overlap of Source and this object at equal image coordinates.
  void CopyFrom(const TLxPixels& Source);
  // Copies SourceRect of Source so that its corner lands at (X, Y) of this object;
  // copies nothing for different formats or an empty overlap.
  void CopyRect(int32_t X, int32_t Y, const TRect& SourceRect, const TLxPixels& Source);
};

// Wraps memory owned by the caller.
void InitPixels(TLxPixels& Pixels, const TRect& Rect, void* Bits, uint32_t PixelFormat, int32_t Stride);

// Pixel access that owns its memory: zero-filled pages straight from the page
// allocator, released whenever the bounds change, on Clear and on destruction.
class TLxPixelBuffer : public TLxPixels
{
public:
  TLxPixelBuffer() = default;
  ~TLxPixelBuffer();
  TLxPixelBuffer(const TLxPixelBuffer&) = delete;
  TLxPixelBuffer& operator=(const TLxPixelBuffer&) = delete;

  // New bounds; with KeepContent the overlap of old and new bounds keeps its pixels,
  // everything else is black. The current rectangle changes nothing. Returns false
  // when the memory was refused: FBits is then null with the new bounds.
  bool SetBounds(const TRect& Rect, bool KeepContent = false);
  // Records the format, then SetBounds(Rect, false).
  bool SetFormat(uint32_t PixelFormat, const TRect& Rect);
  // No bounds, no memory (the format stays).
  void Clear();

private:
  size_t FAllocSize = 0;
};

// Painting and printing target of an image container. The platform layer implements
// it over its painter; kernels know only this contract.
class TLxDeviceContext
{
public:
  virtual ~TLxDeviceContext() = default;
  // Paints SourceRect of Pixels (image coordinates) scaled onto DestRect (device
  // coordinates), limited to ClipRect. True on success.
  virtual bool PaintPixels(const TLxPixels& Pixels, const TRect& SourceRect, const TRect& DestRect,
                           const TRect& ClipRect) = 0;
  // Prints all of Pixels scaled into Rect. True on success.
  virtual bool PrintPixels(const TLxPixels& Pixels, const TRect& Rect) = 0;
};

// Abstract image container.
class TLxBitmap
{
public:
  virtual ~TLxBitmap() = default;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  // Owned by the container; valid until the container changes its memory.
  virtual TLxPixels* GetPixels() const = 0;
  virtual bool Draw(TLxDeviceContext* DC, const TRect& DestRect, const TRect& SourceRect,
                    const TRect& ClipRect) = 0;
  virtual bool Print(TLxDeviceContext* DC, const TRect& Rect) = 0;

  TRect GetBoundsRect() const { return TRect(0, 0, GetWidth(), GetHeight()); }
};

// One-dimensional resampling kernels. Created for one Resample call.
class TPixelResampler
{
public:
  virtual ~TPixelResampler() = default;
  virtual bool NeedsClamping() const { return false; }
  virtual double Filter(double X) const = 0;
  virtual double Radius() const = 0;
};

class TWindowedSincResampler : public TPixelResampler
{
public:
  TWindowedSincResampler() = default;
  bool NeedsClamping() const override { return true; }
  double Filter(double X) const override;
  double Radius() const override { return FRadius; }
  virtual double Window(double X) const = 0;

protected:
  double FRadius = 3.0;
};

// Three-lobed Lanczos with the default radius.
class TLanczosResampler : public TWindowedSincResampler
{
public:
  double Window(double X) const override;
};

// Yields no weights at all, so reductions take the nearest sample. Reductions only.
class TQuickDraftResampler : public TWindowedSincResampler
{
public:
  TQuickDraftResampler() { FRadius = 0.0; }
  double Filter(double) const override { return 0.0; }
  double Window(double) const override { return 1.0; }
};

// 1 at 0, sin(pi X)/(pi X) elsewhere.
double Sinc(double X);

// One source sample and its weight in units of 1/256.
struct TClusterEntry
{
  int32_t Index;
  int32_t Weight;
  bool operator==(const TClusterEntry&) const = default;
};
using TCluster = std::vector<TClusterEntry>;     // weights sum to exactly 256
using TMappingTable = std::vector<TCluster>;     // one cluster per clipped destination coordinate

// Mapping table of one axis; all ranges half-open.
TMappingTable BuildMappingTable(int32_t DestFirst, int32_t DestLast, int32_t ClipFirst, int32_t ClipLast,
                                int32_t SourceFirst, int32_t SourceLast, const TPixelResampler& Resampler);

// Instruction sets the pixel kernels may use. Auto takes the best the processor has; the
// others let tests compare every path byte for byte (all give identical results).
enum class TLxKernelPath { Auto, Portable, Avx2, Avx512 };
void LxSetKernelPath(TLxKernelPath Path);
// The path in use: never Auto, never one the processor lacks.
TLxKernelPath LxKernelPath();

// Fills the pixels of Dest inside ClipRect with SourceRect of Source scaled onto DestRect.
// 24-bit pixels only; other formats are left alone. Rows run in parallel; the result does
// not depend on the number of threads.
void Resample(TLxPixels& Dest, const TRect& DestRect, const TRect& ClipRect, const TPixelResampler& Resampler,
              const TRect& SourceRect, const TLxPixels& Source);

// Largest size with the aspect of Width x Height that fits the box; false for a zero box
// (outputs untouched).
bool ScaleToFit(int Width, int Height, int BoxWidth, int BoxHeight, int& NewWidth, int& NewHeight);

// Blends Color (blue in bits 0-7, green 8-15, red 16-23) into one 24-bit pixel; Alpha 0..255.
void BlendPixel(uint8_t* Pixel, int Alpha, uint32_t Color);
