#pragma once

// Base of the noise-reduction engines: a floating-point copy of an image (the source) and a
// grid of the same size for the filtered image (the result), with pixel access in the byte
// order of the 24-bit pixel buffers. The engines know nothing of documents or editors.

#include <cstddef>
#include <cstdint>

class ILxProgress;
class TLxPixels;

// One colour in pixel byte order, 0..255 per component.
struct TLxColorTriple
{
  float B;
  float G;
  float R;
};

class TDenoising
{
public:
  TDenoising() = default;
  virtual ~TDenoising();
  TDenoising(const TDenoising&) = delete;
  TDenoising& operator=(const TDenoising&) = delete;

  // Sets the size and provides both grids (24 bytes per pixel). False, with the engine
  // unchanged, for a negative size or when the memory is refused. Grids of a new size start
  // black; the same size keeps what the grids hold. Their pages come as they are first
  // written, so an engine that filters straight from pixels never takes them.
  virtual bool SetSize(int32_t Width, int32_t Height);
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }

  // Source at column X, row Y := the three bytes at Pixel (blue, green, red).
  void SetPixel(int32_t X, int32_t Y, const uint8_t* Pixel);
  // The result at column X, row Y rounded (halves to even) into three bytes.
  void GetPixel(int32_t X, int32_t Y, uint8_t* Pixel) const;
  // Both ignore positions outside the grids.

  // Every pixel of Source into the source grid, the buffer's top-left pixel at column 0,
  // row 0; the part of the buffer beyond the grids is ignored. Rows run in parallel.
  void FillSource(const TLxPixels& Source);
  // The result rounded into every pixel of Target that the grids cover, as GetPixel does.
  void StoreResult(TLxPixels& Target) const;

  const TLxColorTriple* SourceRow(int32_t Y) const { return FSource + static_cast<size_t>(Y) * FWidth; }
  const TLxColorTriple* ResultRow(int32_t Y) const { return FResult + static_cast<size_t>(Y) * FWidth; }

  // Meter the long passes step, once per row; none by default. Not owned.
  void SetProgress(ILxProgress* Progress) { FProgress = Progress; }

protected:
  // Has the system provide the result grid's pages at once before a pass writes all of it:
  // faults taken during the pass would clear them through the caches it works in.
  void MapResult();

  TLxColorTriple* WritableSourceRow(int32_t Y) { return FSource + static_cast<size_t>(Y) * FWidth; }
  TLxColorTriple* WritableResultRow(int32_t Y) { return FResult + static_cast<size_t>(Y) * FWidth; }

  int32_t FHeight = 0;
  int32_t FWidth = 0;
  TLxColorTriple* FSource = nullptr;
  TLxColorTriple* FResult = nullptr;
  ILxProgress* FProgress = nullptr;

private:
  size_t FGridBytes = 0;
  bool FSourceMapped = false;
  bool FResultMapped = false;
};
