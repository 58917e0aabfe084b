#pragma once

// The arithmetic of colour adjustment: brightness, contrast and gamma as lookup tables of 256
// entries per channel, and saturation as a per-pixel change that keeps hue and the brightest
// channel. The tool keeps its settings in the public fields, points the engine at the
// unchanged source and the work buffer of its edit, and calls Compute for the preview and
// again for the full-size result.
//
// Strengths run from -50 to 50 per channel. Pixels are addressed from the top-left of each
// buffer; both buffers cover rectangles of the same size.

#include "kernels/LxBitmap.h"

#include <cstdint>

class ILxProgress;

enum class TLxAdjustmentType : int32_t { Brightness = 0, Contrast = 1, Gamma = 2, Saturation = 3 };
inline constexpr int32_t kLxAdjustmentTypeCount = 4;

// The strength range of every channel; the tool's table, its track bars and the clamps use it.
inline constexpr int32_t kLxAdjustmentMin = -50;
inline constexpr int32_t kLxAdjustmentMax = 50;

class TLxAdjustmentCompute
{
public:
  int32_t FRed = 0;
  int32_t FGreen = 0;
  int32_t FBlue = 0;
  // Index of TLxAdjustmentType.
  int32_t FAdjustmentType = 0;
  // Saturation steps the meter once per row.
  bool FShowProgress = false;
  // Contrast recomputes the channel means from the source only while set (it starts set; the
  // tool sets it again when the type changes). Otherwise the last means are reused.
  bool FMeansStale = true;
  float FMeanB = 0.0f;
  float FMeanG = 0.0f;
  float FMeanR = 0.0f;
  uint8_t FRedTable[256] = {};
  uint8_t FGreenTable[256] = {};
  uint8_t FBlueTable[256] = {};

  // Buffers of the edit: the unchanged image and the one the view shows. Not owned.
  void SetPixels(const TLxPixels* Source, TLxPixels* Target)
  {
    FSourcePixels = Source;
    FTargetPixels = Target;
  }
  void SetProgress(ILxProgress* Progress) { FProgress = Progress; }

  // By type: the tables of brightness, contrast (after the means) or gamma and ApplyTables,
  // or saturation. Every pixel of the work buffer is written. False without usable 24-bit
  // buffers or for an unknown type (nothing changes then).
  bool Compute();

  // Table builders, each for red, green and blue from FRed, FGreen, FBlue.
  void BrightnessTables();
  void ContrastTables();  // around FMeanR, FMeanG, FMeanB
  void GammaTables();
  // The channel means of the source, when FMeansStale; clears it.
  void ComputeMeans();
  // Work pixel := the tables at the source pixel, in parallel over rows.
  void ApplyTables();
  // Saturation of every pixel, in parallel over rows (strengths beyond -50..50 taken as
  // the nearest end).
  void Saturation();

  // The single formulas, for the tool and for tests.
  // Entry i := the line through (X1, Y1) and (X2, Y2) at i, clamped to 0..255, rounded
  // (halves to even); X2 moves to X1 + 0.001 when they are closer than that.
  static void LineTable(double X1, double Y1, double X2, double Y2, uint8_t* Table);
  static void BrightnessTable(int32_t Strength, uint8_t* Table);
  static void ContrastTable(int32_t Strength, double Mean, uint8_t* Table);
  static void GammaTable(int32_t Strength, uint8_t* Table);
  // One pixel (blue, green, red) with the strengths of the channels; Source may be Dest.
  static void SaturatePixel(const uint8_t* Source, uint8_t* Dest, int32_t Red, int32_t Green, int32_t Blue);

private:
  bool BuffersUsable() const;
  int32_t Width() const;
  int32_t Height() const;

  const TLxPixels* FSourcePixels = nullptr;
  TLxPixels* FTargetPixels = nullptr;
  ILxProgress* FProgress = nullptr;
};
