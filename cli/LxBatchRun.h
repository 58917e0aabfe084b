#pragma once

// The run of halvora-cli over many files: parallel within the memory the machine has, with
// progress, one message per failed file, interruption by a signal and the exit code.

#include "cli/LxBatchArguments.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>

class ILxProgress;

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
// With --json, one line per file goes to Out; with --dry-run the names are listed, nothing written.
int LxBatchRun(const TLxBatchOptions& Options, FILE* Err, FILE* Out = stdout);

// The program: parses, runs; 2 for argument errors.
int LxCliMain(const QStringList& Args, FILE* Out, FILE* Err);
