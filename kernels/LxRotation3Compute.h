#pragma once

// Arithmetic of free rotation: the angle of a drawn line, the size of the rotated image, the
// seven resampling filters, the resampling of every output pixel from an untouched copy of
// the source, and the search for the largest upright rectangle of image pixels.
//
// Positions and kernel values are worked in 80 bits (long double), rounded where noted.
// Each output column walks its source positions by constant 80-bit increments, so the
// value at row v is the start plus v additions in that order, whatever thread or band
// computes it. A kernel-weighted pixel sums its channels in 32-bit floats and its weights,
// their inverse and the quotient in 64 bits. Output rows run in parallel; the sums run
// across neighbouring output pixels in vector lanes, each lane in the order of the
// single-pixel evaluation, so every thread count and instruction set gives the same bytes. Finishing's Hermite filter
// has rows of its own on the vector paths: they walk the columns in integer lanes and work
// the weights in double-double, keeping each only where the 80-bit value provably rounds to
// it and working the others in 80 bits, and round each pixel's exact quotient, summing as
// the plain evaluation does only where it lies near a half (see
// LxRotation3Hermite.inc).

#include "kernels/LxBitmap.h"
#include "kernels/LxLTBitmap.h"

#include <cstdint>
#include <memory>

class ILxProgress;

// Point with float coordinates.
struct TLxFloatPoint
{
  double X = 0;
  double Y = 0;
};
inline TLxFloatPoint FloatPoint(double X, double Y) { return TLxFloatPoint{X, Y}; }
// 0 <= X <= MaxX and 0 <= Y <= MaxY.
inline bool PointInside(long double X, long double Y, long double MaxX, long double MaxY)
{
  return 0 <= X && X <= MaxX && 0 <= Y && Y <= MaxY;
}
// Distance between two integer points as a 64-bit float.
double PointDistance(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

// The resampling filters, indexed 0..6. Entry 0 takes the nearest source pixel.
constexpr int LxRotationFilterCount = 7;
constexpr int LxRotationPreviewFilter = 0;    // "No (quickest)"
constexpr int LxRotationFinishingFilter = 2;  // "Hermite"

struct TLxRotationFilter
{
  const char* Name;
  long double Radius;  // support R: the kernel is zero for distances d >= R
};
// Null for an index outside 0..6.
const TLxRotationFilter* RotationFilter(int Index);
// K(D) of filter Index evaluated in 80 bits and rounded to a 64-bit float; 0 for D >= R and
// for filter 0 (which has no kernel).
double RotationFilterWeight(int Index, long double D);

// The preview samples the nearest pixel at full size while that keeps within the preview goal
// of 15 ms: up to 2^21 source pixels (some 2.5 megapixels of output at the angles lines give,
// about 11 ms on two cores). Larger images are previewed on the reduced copy.
constexpr int64_t LxRotationFullSizePreviewPixels = int64_t{1} << 21;
inline bool LxRotationPreviewAtFullSize(int32_t Width, int32_t Height)
{
  return static_cast<int64_t>(Width) * Height <= LxRotationFullSizePreviewPixels;
}

// Angle of a line drawn from the drag start to its end, DX = start.x - end.x and
// DY = start.y - end.y: arctan(DY/DX) for a line closer to horizontal, arctan(-DX/DY) for
// one closer to vertical, so that rotating by it makes the line horizontal or vertical.
// False (Angle untouched) unless both DX and DY are non-zero.
bool LineAngle(int32_t DX, int32_t DY, long double& Angle);

class TLxRotation3Compute
{
public:
  TLxRotation3Compute();
  ~TLxRotation3Compute();
  TLxRotation3Compute(const TLxRotation3Compute&) = delete;
  TLxRotation3Compute& operator=(const TLxRotation3Compute&) = delete;

  // Takes a copy of Source (24-bit) as the image every rotation starts from, with its size,
  // diagonal and diagonal angle. False (nothing changed) for another format, an empty image
  // or refused memory.
  bool SetSource(const TLxPixels& Source);
  // The copy: W x H, with a spare row of memory below it.
  const TLxPixelBuffer* Source() const { return FSource.get(); }
  // The copy's memory and ReleaseWork's back once no rotation follows (the sizes stay as
  // they were).
  void ReleaseSource();
  // The memory of the last rotation's work, the record of outside pixels included (IsOutside
  // is true everywhere afterwards); the next rotation has it again.
  void ReleaseWork();

  // Size of the rotated image for the current FAngle: the bounding box of the source turned
  // by it, each side rounded to nearest (0 x 0 without a source).
  void OutputSize(int32_t& Width, int32_t& Height) const;

  // Fills Dest, which must be 24-bit and of OutputSize, with the source turned by FAngle:
  // filter 0 takes the nearest source pixel, the others the radial kernel-weighted average;
  // output pixels without a source pixel become white. Records which pixels are outside,
  // the output size and the crop rectangle (FindCropRect). Steps Progress once per output
  // column in all. False (nothing changed) without a source, for an unknown filter, a Dest
  // of another size or format, or refused memory.
  bool Rotate(int Filter, TLxPixels& Dest, ILxProgress* Progress = nullptr);

  // True where output pixel (X, Y) of the last rotation has no source pixel (and outside
  // the output).
  bool IsOutside(int32_t X, int32_t Y) const;
  // A large upright rectangle of inside pixels, grown greedily from the centre, into
  // FCropRect.
  void FindCropRect();
  // Moves every row of FCropRect in Pixels (the last rotation's output) so that it starts
  // at column 0 of row y - top; the caller then cuts the image to the rectangle's size,
  // keeping the top-left. The output size becomes that of the rectangle and FCropRect
  // empty. False (nothing
  // changed) for an empty rectangle or Pixels of another size or format.
  bool CropToRect(TLxPixels& Pixels);
  // The same for an image container: it keeps FCropRect only. False (nothing changed) for
  // an empty rectangle, an image of another size, or refused memory.
  bool CropToRect(TLxLTBitmap& Bitmap);

  long double FAngle = 0;          // accumulated rotation angle, radians
  long double FDiagonal = 0;       // sqrt(W^2 + H^2) of the source
  long double FDiagonalAngle = 0;  // arctan(H / W), W taken as 1 when below 2
  int32_t FSourceWidth = 0;
  int32_t FSourceHeight = 0;
  int32_t FWidth = 0;              // output size of the last rotation
  int32_t FHeight = 0;
  TRect FCropRect;                 // in output coordinates

private:
  void MoveCropRows(uint8_t* Bits, int32_t Stride, int32_t NewStride, int32_t BytesPerPixel);

  std::unique_ptr<TLxPixelBuffer> FSource;
  std::unique_ptr<uint8_t[]> FOutside;  // FWidth x FHeight, row by row, 1 = no source pixel
  size_t FOutsideCapacity = 0;
  std::unique_ptr<uint8_t[]> FScratch;  // column walks, band starts and per-thread tiles
  size_t FScratchSize = 0;
};
