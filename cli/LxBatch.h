#pragma once

// Batch correction: the command line of halvora-cli, the correction of one file with the
// program's own engines at full size, and the run over many files (parallel within the
// memory the machine has, progress and one message per failed file).

#include "cli/LxBatchImage.h"
#include "kernels/LxBitmap.h"
#include "kernels/LxB3Compute.h"
#include "kernels/QuickAverage.h"

#include <QString>
#include <QStringList>

#include <atomic>

#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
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

class TLxBatchFeeder;

// The correction of an image already decoded, exactly as the program's tool finishes it at
// full size. Progress may be null. Fed, when given and complete, holds the working copy and
// the engines already filled from the bands of the decode.
bool LxBatchCorrect(const TLxBatchOptions& Options, TLxBatchImage& Image, ILxProgress* Progress,
                    QString& Error, TLxBatchFeeder* Fed = nullptr);

// While the image of a Lighting or Local contrast run decodes, a thread of its own maps the
// memory the correction needs, copies every band of decoded rows into the working copy and
// feeds it to the engines: when the last row is decoded only the averaging and the
// per-pixel step remain. Anything refused here only means that the correction prepares
// itself the usual way.
class TLxBatchFeeder
{
public:
  TLxBatchFeeder(const TLxBatchOptions& Options, int Width, int Height);
  ~TLxBatchFeeder();
  TLxBatchFeeder(const TLxBatchFeeder&) = delete;
  TLxBatchFeeder& operator=(const TLxBatchFeeder&) = delete;

  // For the decoder: rows 0 .. Rows - 1 of Decoded are final.
  void Ready(const TLxPixels* Decoded, int Rows);
  // Waits for the thread (Complete false: stops it). True when every row went in.
  bool Finish(bool Complete);
  bool Complete() const { return FFeeder && FFeeder->Complete(); }
  TLxB3Compute* Compute() { return FCompute.get(); }
  TLxPixelBuffer& WorkingCopy() { return FWorkingCopy; }

private:
  bool Prepare();
  bool Band(int From, int To);

  int FWidth = 0, FHeight = 0;
  TLxPixelBuffer FWorkingCopy;
  std::unique_ptr<TLxB3Compute> FCompute;
  std::atomic<const TLxPixels*> FDecoded{nullptr};
  bool FMapping = false;  // the feeding thread's
  // The image formats' band feeder, made for a correction that has engines. Last: its
  // thread ends before the rest goes.
  std::unique_ptr<TLxBandFeeder> FFeeder;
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
