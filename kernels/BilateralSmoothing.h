#pragma once

// Edge-preserving smoothing: every result pixel is the mean of the source pixels in a square
// window around it, each weighted by a table of its colour distance (the largest of the three
// channel differences) times its place in the window, where the centre counts one tenth.
// Also estimates the noise level of the image from its smoothest windows.

#include "kernels/Denoising.h"

#include <cstdint>

class TBilateralSmoothing : public TDenoising
{
public:
  // Room of the spatial table.
  static constexpr int32_t MaxRadius = 5;

  TBilateralSmoothing();

  // Half-width of the window, clamped to 0..MaxRadius; rebuilds the spatial table.
  void SetRadius(int32_t Radius);
  int32_t Radius() const { return FRadius; }

  // The inherited allocation; once it succeeded every GetNoiseSigma runs the estimate.
  bool SetSize(int32_t Width, int32_t Height) override;

  double GetNoiseSigma();
  // The estimate alone: the deviation of the smoothest windows, from 100000 windows drawn
  // with the program's generator. 0 when fewer than 100 are usable or the window does not
  // fit the image (nothing is drawn then).
  void EstimateNoise();
  // The same from the 24-bit pixels of Source (its top-left pixel at column 0, row 0, its size
  // in place of the grids'), as if FillSource had taken them: the grids are not read.
  double GetNoiseSigma(const TLxPixels& Source);
  void EstimateNoise(const TLxPixels& Source);

  // Filters the source into the result. Sigma below 0.5 (or not a number) copies it.
  // The bytes do not depend on the thread count or the instruction set. False, with the
  // result as it was, when the few rows of working memory per thread are refused.
  bool Smooth(double Sigma);
  // The whole filter from the 24-bit pixels of Source into those of Target: the bytes that
  // FillSource, Smooth and StoreResult give, without the float grids, which are neither read
  // nor written. Each thread converts the source rows its windows reach as it comes to them.
  // Source and Target have the same size and do not overlap; false, with nothing written,
  // when they do not or the working memory is refused. Meters as Smooth does.
  bool SmoothPixels(const TLxPixels& Source, TLxPixels& Target, double Sigma);

  double Spatial(int32_t DY, int32_t DX) const { return FSpatial[DY + MaxRadius][DX + MaxRadius]; }
  // The colour-distance weights of the last Smooth.
  const double* RangeTable() const { return FRange; }

  // Rows the filter reads or writes: the grids' or a pixel buffer's.
  struct TRowPlace;

protected:
  int32_t FRadius = 0;
  double FNoiseSigma = 0.0;
  double FSpatial[2 * MaxRadius + 1][2 * MaxRadius + 1] = {};
  double FRange[256] = {};
  bool FSizeSet = false;

private:
  bool Filter(const TRowPlace& Source, const TRowPlace& Target, int32_t Width, int32_t Height, double Sigma);
};
