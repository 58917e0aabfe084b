#pragma once

// Batch correction: the command line of halvora-cli, the correction of one file with the
// program's own engines at full size, and the run over many files (parallel within the
// memory the machine has, progress and one message per failed file).

#include "cli/LxBatchImage.h"
#include "imaging/LxL/LxBitmap.h"
#include "tools/tone/LxB3Compute.h"
#include "tools/tone/QuickAverage.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <thread>

class ILxProgress;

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

// Where a file goes: the input itself for --in-place, otherwise the output folder with the
// suffix before the extension, the extension following --format when it changes the format.
QString LxBatchOutputName(const TLxBatchOptions& Options, const QString& Input);

// The new size of a Width x Height image for the resize settings (the Resize tool's rules:
// proportional targets by MulDiv, a box fitted when both sides are given, at least 1).
void LxResizeTarget(const TLxBatchOptions& Options, int Width, int Height, int& NewWidth, int& NewHeight);

// The correction of an image already decoded, exactly as the program's tool finishes it at
// full size. Progress may be null. WorkingCopy, when given, is the buffer for the unchanged
// image that the Lighting tools read (mapped ahead of time by LxBatchPrefault).
bool LxBatchCorrect(const TLxBatchOptions& Options, TLxBatchImage& Image, ILxProgress* Progress,
                    QString& Error, TLxPixelBuffer* WorkingCopy = nullptr);

// Maps and touches, on a thread of its own, the memory the correction of a Width x Height
// image will need (the working copy and the averaging engines), while the caller decodes
// the image: the page faults of several hundred megabytes then cost no time of their own.
// Engines created on the calling thread while it lives take the prepared grids.
class TLxBatchPrefault
{
public:
  TLxBatchPrefault(const TLxBatchOptions& Options, int Width, int Height);
  ~TLxBatchPrefault();
  TLxBatchPrefault(const TLxBatchPrefault&) = delete;
  TLxBatchPrefault& operator=(const TLxBatchPrefault&) = delete;
  // Waits for the thread; the working copy, or nullptr when this command needs none.
  TLxPixelBuffer* WorkingCopy();

private:
  TQuickAverageRecycler FRecycler{true};
  TLxPixelBuffer FWorkingCopy;
  std::thread FThread;
  bool FUsed = false;
};

// Bytes one file needs while it is processed (pixels, engines, compressed data).
int64_t LxBatchMemoryEstimate(const TLxBatchOptions& Options, int Width, int Height, int64_t FileSize);
// Steps the progress meter takes for the correction of a Width x Height image.
int64_t LxBatchProgressSteps(const TLxBatchOptions& Options, int Width, int Height);

// Memory the process may use: MemAvailable of /proc/meminfo, else the free physical pages.
int64_t LxAvailableMemory();
// Processors this process may run on.
int LxProcessorCount();

// Reads, corrects and writes one file; Output as given by LxBatchOutputName.
bool LxBatchProcessFile(const TLxBatchOptions& Options, const QString& Input, const QString& Output,
                        ILxProgress* Progress, QString& Error);

// The whole run: every file, messages and progress to Err (a bar when Err is a terminal).
// Exit code: 0 all written, 1 some file failed, 130 interrupted.
int LxBatchRun(const TLxBatchOptions& Options, FILE* Err);

// The program: parses, runs; 2 for argument errors.
int LxCliMain(const QStringList& Args, FILE* Out, FILE* Err);
