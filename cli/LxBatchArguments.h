#pragma once

// The command line of halvora-cli: its commands and options, the help texts, and the parsing
// of a command line into the settings of one run.

#include "kernels/LxB3Compute.h"
#include "kernels/LxBitmap.h"
#include "tools/geometry/LxRotation3Parameters.h"
#include "tools/geometry/LxTextParameters.h"
#include "tools/tone/LxAdjustmentParameters.h"
#include "tools/tone/LxB3Parameters.h"
#include "tools/tone/LxBilateralSmoothingParameters.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>
#include <memory>
#include <utility>

// The JPEG quality of results unless --quality is given.
inline constexpr int LxDefaultQuality = 80;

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
  Convert,
  Rotate,
  AutoOrient,
  Caption,
};

// Where halvora-cli's caption goes when no --position is given.
enum class TLxCaptionGravity { NorthWest, North, NorthEast, West, Center, East, SouthWest, South, SouthEast };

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
  // crop: one of the rectangle, the sides ratio (the largest centred rectangle) or the size
  // placed by the gravity (TLxGravity).
  TRect Rect;
  int32_t RatioWidth = 0;
  int32_t RatioHeight = 0;
  int32_t CropWidth = 0;
  int32_t CropHeight = 0;
  int32_t Gravity = 0;
  // adjust: the type (TLxAdjustmentType) and the strengths of red, green and blue.
  int32_t AdjustmentType = -1;
  int32_t Red = 0;
  int32_t Green = 0;
  int32_t Blue = 0;
  // rotate: the free rotation's angle in degrees (positive: counter-clockwise) and its auto-crop.
  double Angle = 0;
  bool AutoCrop = false;
  // caption: the text tool's text at its font size, its top-left corner at CaptionPosition or
  // placed by CaptionGravity. CaptionBitmap is drawn once before the run (LxPrepareCaption).
  QString CaptionText;
  QString CaptionFont;  // empty: the tool's default font
  int32_t CaptionSize = LxTextParameters[TextFontSizeIndex].Default.Value;
  int32_t CaptionStyle = 0;
  uint32_t CaptionColor = 0;  // platform colour value, red in the low byte
  bool CaptionAtPosition = false;
  int32_t CaptionX = 0;
  int32_t CaptionY = 0;
  TLxCaptionGravity CaptionGravity = TLxCaptionGravity::NorthWest;
  std::shared_ptr<const TLxPixelBuffer> CaptionBitmap;

  QString OutputDir;
  bool InPlace = false;
  bool Overwrite = false;
  // Replace a file in place even when an 8-bit RGB result loses part of it.
  bool AcceptLoss = false;
  int FormatIndex = -1;  // -1: as the input
  int Quality = LxDefaultQuality;  // -1: the source's own estimated quality ("keep")
  bool QualityGiven = false;  // --in-place keeps the quality unless it is given
  bool Lossless = false;  // WebP and JPEG XL stored losslessly
  QString Suffix;
  QString NamePattern;  // --name: {stem}, {ext} and {name} stand for the input's parts
  bool Recursive = false;
  // --files-from: lists of inputs, one path a line ("-" standard input), read before the run;
  // with FilesFromNul separated by NUL characters instead.
  QStringList FilesFrom;
  bool FilesFromNul = false;
  // --shard K/N: only the inputs whose path hashes to K - 1 modulo N (LxBatchShardOf); N 0: all.
  int32_t ShardIndex = 0;
  int32_t ShardCount = 0;
  // An input whose output file exists already is passed over, so a broken-off run resumes.
  bool SkipExisting = false;
  bool DryRun = false;
  bool Json = false;
  int Jobs = 0;  // 0: one per processor
  bool Quiet = false;
  bool StripMetadata = false;  // no EXIF or other metadata written
  // Results converted into sRGB (embedding it unless StripMetadata), or into the profile read
  // from ProfileFile (Profile: its bytes, embedded), from the image's own profile.
  bool ToSrgb = false;
  QString ProfileFile;
  QByteArray Profile;
  // An auto-orient step goes first: LxParseArguments makes it the chain's first step.
  bool AutoOrient = false;

  QStringList Files;
  // Per file, the folder below an input folder it was found in ("" for files given by name);
  // filled when folders are expanded, otherwise empty.
  QStringList Subfolders;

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

// One option as shells and manuals present it, taken from the option table.
struct TLxOptionInfo {
  QString Command;      // its command; empty: every command's
  QString Name;         // "--target"
  QString Short;        // "-o"; empty when it has none
  QString ValueName;    // "N"; empty for a flag
  QString Help;         // one line; empty when the help names it with the option before
  QStringList Values;   // the words it takes, when its value is one of a list
};
std::vector<TLxOptionInfo> LxOptionInfos();
// Every command's name and one-line summary, in the help's order.
std::vector<std::pair<QString, QString>> LxCommandSummaries();
// The output formats --format takes, one name each.
QStringList LxFormatNames();

// The command line runs a caption (alone or as a step), which draws with the fonts of a
// graphical application. Decided by parsing, so a file or value that reads "caption" does not.
bool LxNeedsGuiApplication(const QStringList& Args);
