#pragma once

// The command line of halvora-cli: its commands and options, the help texts, and the parsing
// of a command line into the settings of one run.

#include "kernels/LxB3Compute.h"
#include "kernels/LxBitmap.h"

#include <QString>
#include <QStringList>

#include <cstdint>

enum class TLxBatchCommand {
  None,
  Lighten,
  LocalContrast,
  Resize,
  RotateLeft,
  RotateRight,
  Mirror,
  Flip,
  Crop,
};

struct TLxBatchOptions {
  TLxBatchCommand Command = TLxBatchCommand::None;

  // lighten: the Lighting tool's target 0..255 and scale levels 1..7.
  int32_t Target = 127;
  TLxDiapason Levels{2, 6};
  // local-contrast: amount -50..50, volume 1..7.
  int32_t Amount = 15;
  int32_t Volume = 4;
  // resize: 0 = not given.
  int32_t Width = 0;
  int32_t Height = 0;
  bool KeepProportions = false;
  bool Draft = false;
  // crop
  TRect Rect;

  QString OutputDir;
  bool InPlace = false;
  bool Overwrite = false;
  int FormatIndex = -1;  // -1: as the input
  int Quality = 80;
  QString Suffix;
  int Jobs = 0;  // 0: one per processor
  bool Quiet = false;

  QStringList Files;
};

enum class TLxParseResult { Run, Help, Version, Error };

// Args without the program name. Help and Version put their text into Text, Error the
// message (one line, without the program name).
TLxParseResult LxParseArguments(const QStringList& Args, TLxBatchOptions& Options, QString& Text);

// Help of the program (Command None) or of one command.
QString LxHelpText(TLxBatchCommand Command);
QString LxCommandName(TLxBatchCommand Command);
