#pragma once

// The image arithmetic of the Lighting family: engines fed from a source buffer, averaged,
// and applied into a work buffer. The tools drive it through Prepare and Apply and keep
// their settings in the public fields; the five slots are the tools' computation slots.
//
// Columns are indexed from the left edge of the buffers (0..width-1), rows from the top;
// the source and the work buffer cover rectangles of the same size.

#include "kernels/LxBitmap.h"
#include "kernels/QuickAverage.h"

#include <climits>
#include <cstdint>
#include <memory>

class ILxProgress;

// Scale levels of the Lighting family (the range and Local contrast's level), and Local
// contrast's amount; the tools' tables, their controls and the clamps use them.
inline constexpr int32_t kLxB3LevelMin = 1;
inline constexpr int32_t kLxB3LevelMax = 7;
inline constexpr int32_t kLxB3AmountMin = -50;
inline constexpr int32_t kLxB3AmountMax = 50;

struct TLxDiapason
{
  int32_t Min = 2;
  int32_t Max = 6;
};

class TLxB3Compute
{
public:
  virtual ~TLxB3Compute() = default;

  // Lighting: target brightness 0..255; Local contrast: amount -50..50.
  int32_t FLightenTo = 0;
  // Lighting: range of scale levels, each 1..7.
  TLxDiapason FDiapason;
  // Local contrast: scale level 1..7.
  int32_t FVolume = 4;
  // Prepare, the averaging passes and Apply advance the meter.
  bool FShowProgress = false;

  // Buffers of the edit: the unchanged image and the one the view shows. Not owned.
  void SetPixels(const TLxPixels* Source, TLxPixels* Target)
  {
    FSourcePixels = Source;
    FTargetPixels = Target;
  }
  void SetProgress(ILxProgress* Progress) { FProgress = Progress; }

  // The computation slots.
  virtual void FreeAverages() = 0;
  // False when the memory for the engines was refused (no engines then).
  virtual bool CreateAverages() = 0;
  virtual void ComputeAverages() = 0;
  void FillColumn(int32_t X) { FillBlock(X, X + 1, 0, INT32_MAX); }
  void ApplyColumn(int32_t X) { ApplyBlock(X, X + 1, 0, INT32_MAX); }

  // FreeAverages, CreateAverages and every column's samples. False without engines.
  // Engines made again at the same size take over the grids of the old ones.
  bool Prepare();
  // Prepare in pieces, for a caller that gets the image band by band: BeginPrepare
  // (FreeAverages, CreateAverages), then FillRows once for every row, on one thread at a
  // time and without progress steps, then Apply.
  bool BeginPrepare();
  void FillRows(int32_t Y0, int32_t Y1);
  // After BeginPrepare: has up to MaxBytes more of the engines' pass memory mapped ahead of
  // the first Apply (see TQuickAverage::MapAhead). True while some remain.
  virtual bool MapAhead(size_t MaxBytes) = 0;
  // ComputeAverages, the source copied into the work buffer, every column applied, the
  // meter reset. Can run again with other settings after one Prepare. False without
  // engines or buffers.
  bool Apply();

  virtual bool HasAverages() const = 0;

  // Code path of the per-pixel steps (filling the engines, applying their means); Auto by
  // default. Every path gives the same bytes; tests and benchmarks pin one to compare them.
  // A path the processor lacks falls back to the portable one.
  static void SetKernel(TQuickAverageKernel Kernel);
  static TQuickAverageKernel ActiveKernel();

protected:
  // Columns [X0, X1) of rows [Y0, Y1), clipped to the buffers. Pixels are independent of
  // each other, so Prepare and Apply run blocks in parallel; a block that spans many
  // columns reads every image row as one long piece.
  virtual void FillBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) = 0;
  virtual void ApplyBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) = 0;
  // Every column's pixels of the work buffer are written, untouched ones copied from the
  // source; the separate copy can then be skipped.
  virtual bool WritesEveryPixel() const { return false; }
  // The averages and every column applied, the work buffer already a copy of the source
  // when Copied. By default ComputeAverages, then ApplyBlock over all columns.
  virtual void ApplyAll(bool Copied);

  // Size both buffers share (the smaller of each extent).
  int32_t Width() const;
  int32_t Height() const;
  bool BuffersUsable() const;

  const TLxPixels* FSourcePixels = nullptr;
  TLxPixels* FTargetPixels = nullptr;
  ILxProgress* FProgress = nullptr;
};

// Lighting: brightens each pixel by the ratio of the target to its combined local brightness.
class TLxBrightness3Compute : public TLxB3Compute
{
public:
  TLxBrightness3Compute();

  void FreeAverages() override;
  bool CreateAverages() override;
  void ComputeAverages() override;
  bool HasAverages() const override { return FAverage != nullptr; }
  bool MapAhead(size_t MaxBytes) override { return FAverage && FAverage->MapAhead(MaxBytes); }

  // Radii of the levels from the Diapason maximum down, ending after the first radius <= 1.
  // Returns the count written to Radii (at most 7 for levels within 1..7; Capacity bounds it).
  static int LevelRadii(int64_t PixelCount, TLxDiapason Diapason, int32_t* Radii, int Capacity);

  std::unique_ptr<TQuickAverage> FAverage;

protected:
  void FillBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) override;
  void ApplyBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) override;
  bool WritesEveryPixel() const override { return true; }
};

// Local contrast: stretches every channel around its own local mean along a tone curve.
class TLxLocalContrastCompute : public TLxB3Compute
{
public:
  TLxLocalContrastCompute();

  void FreeAverages() override;
  bool CreateAverages() override;
  void ComputeAverages() override;
  bool HasAverages() const override { return FAverageR && FAverageG && FAverageB; }
  // Apply needs one channel's means at a time: the samples of all three, and blue's result
  // grid (the first used); the others reuse its pages.
  bool MapAhead(size_t MaxBytes) override
  {
    if (!HasAverages())
      return false;
    for (TQuickAverage* e : {FAverageB.get(), FAverageG.get(), FAverageR.get()})
      if (e->MapAhead(MaxBytes, e == FAverageB.get()))
        return true;
    return false;
  }

  // Radius for a volume level: Round(sqrt(PixelCount) / D), at least 1.
  static int32_t VolumeRadius(int64_t PixelCount, int32_t Volume);
  // The three-segment tone curve at V for local mean M and amount K (-1..1), rounded.
  static int ToneCurve(double V, double M, double K);

  // Engines of byte samples. ComputeAverages fills every result grid; Apply averages and
  // applies one channel at a time and, for a large image, gives each grid's pages back
  // before the next, so that only one grid of means is resident at a time.
  std::unique_ptr<TQuickAverage> FAverageR;
  std::unique_ptr<TQuickAverage> FAverageG;
  std::unique_ptr<TQuickAverage> FAverageB;

protected:
  void FillBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) override;
  void ApplyBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) override;
  // Channel (0 blue, 1 green, 2 red) of columns [X0, X1), rows [Y0, Y1), from that channel's
  // engine, the other channels of From carried over; From is the source or the work buffer
  // itself.
  void ApplyChannelBlock(const TLxPixels* From, int Channel, int32_t X0, int32_t X1, int32_t Y0, int32_t Y1);
  bool WritesEveryPixel() const override { return FLightenTo != 0; }
  void ApplyAll(bool Copied) override;
};
