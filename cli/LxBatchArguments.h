#pragma once

// The command line of halvora-cli: its commands and options, the help texts, and the parsing
// of a command line into the settings of one run.

#include "kernels/LxB3Compute.h"
#include "kernels/LxBitmap.h"
#include "tools/tone/LxAdjustmentParameters.h"
#include "tools/tone/LxB3Parameters.h"
#include "tools/tone/LxBilateralSmoothingParameters.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

enum class TLxBatchCommand {
  None,
  Lighten,
  LocalContrast,
  Denoise,
  Resize,
  RotateLeft,
  RotateRight,
  Mirror,
  Flip,
  Crop,
  Adjust,
};

struct TLxBatchOptions {
  TLxBatchCommand Command = TLxBatchCommand::None;

  // lighten: the Lighting tool's target and scale levels.
  int32_t Target = LxLightingParameters[B3LightenTo].Default.Value;
  TLxDiapason Levels{LxLightingParameters[B3Diapason].Default.Value, LxLightingParameters[B3Diapason].Default.Value2};
  // local-contrast: the Local contrast tool's amount and volume.
  int32_t Amount = LxLocalContrastParameters[B3LightenTo].Default.Value;
  int32_t Volume = LxLocalContrastParameters[B3Volume].Default.Value;
  // denoise: the noise-reduction tool's method and its sigma (used by the manual method).
  int32_t NoiseMethod = LxBilateralSmoothingParameters[DenoiseMethod].Default.Value;
  int32_t NoiseSigma = LxBilateralSmoothingParameters[DenoiseSigma].Default.Value;
  // resize: 0 = not given. One side keeps the proportions; two fit inside that box unless Exact.
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t LongEdge = 0;
  int32_t Percent = 0;
  bool KeepProportions = false;  // accepted for old command lines; proportions are kept anyway
  bool Exact = false;
  bool ShrinkOnly = false;
  bool Draft = false;
  // crop
  TRect Rect;
  // adjust: the type (TLxAdjustmentType) and the strengths of red, green and blue.
  int32_t AdjustmentType = -1;
  int32_t Red = 0;
  int32_t Green = 0;
  int32_t Blue = 0;

  QString OutputDir;
  bool InPlace = false;
  bool Overwrite = false;
  int FormatIndex = -1;  // -1: as the input
  int Quality = 80;
  QString Suffix;
  int Jobs = 0;  // 0: one per processor
  bool Quiet = false;

  QStringList Files;

  // A chain ("--then"): every step in order, each with its command and its settings (the
  // options above that are not a step's are the run's, here). Empty for a single command,
  // whose settings are the ones above.
  std::vector<TLxBatchOptions> Steps;
};

enum class TLxParseResult { Run, Help, Version, Error };

// Args without the program name. Help and Version put their text into Text, Error the
// message (one line, without the program name).
TLxParseResult LxParseArguments(const QStringList& Args, TLxBatchOptions& Options, QString& Text);

// Help of the program (Command None) or of one command.
QString LxHelpText(TLxBatchCommand Command);
QString LxCommandName(TLxBatchCommand Command);
