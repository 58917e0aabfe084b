#pragma once

// Batch correction: one image already decoded corrected with the program's own engines at
// full size, exactly as the program's tools finish it. The command line is in
// LxBatchArguments, the files in LxBatchFiles, the run over many files in LxBatchRun.

#include "cli/LxBatchArguments.h"
#include "cli/LxBatchImage.h"
#include "kernels/LxB3Compute.h"

#include <QString>

#include <memory>

class ILxProgress;
class TLxBatchFeeder;

// The new size of a Width x Height image for the resize settings (the Resize tool's rules:
// proportional targets by MulDiv, a box fitted when both sides are given, at least 1).
void LxResizeTarget(const TLxBatchOptions& Options, int Width, int Height, int& NewWidth, int& NewHeight);

// The engine of a Lighting or Local contrast run with its settings; null for other commands.
std::unique_ptr<TLxB3Compute> LxBatchNewCompute(const TLxBatchOptions& Options);

// Adjustment as the tool finishes it: Source (the working copy) into Target. False for an
// unusable buffer or without memory for the preview copy that contrast measures.
bool LxBatchAdjust(const TLxBatchOptions& Options, const TLxPixels& Source, TLxPixels& Target, ILxProgress* Progress);

// Free rotation as the tool finishes it: Pixels turned by Degrees (converted to radians in 64
// bits, then widened) with the Hermite filter into Result, white outside, cut to the inner
// rectangle with AutoCrop. False without memory.
bool LxBatchRotate(double Degrees, bool AutoCrop, const TLxPixels& Pixels, TLxLTBitmap& Result, ILxProgress* Progress);
// The caption's text bitmap, drawn once for the whole run with the fonts of the running
// QGuiApplication. False, with Error, without one, for a font that is not installed or
// without any default font.
bool LxPrepareCaption(TLxBatchOptions& Options, QString& Error);
// Where the caption (CaptionBitmap's size) goes on a Width x Height image.
TRect LxCaptionRect(const TLxBatchOptions& Options, int Width, int Height);

// The correction of an image already decoded, exactly as the program's tool finishes it at
// full size. Progress may be null. Fed, when given and complete, holds the working copy and
// the engines already filled from the bands of the decode.
bool LxBatchCorrect(const TLxBatchOptions& Options, TLxBatchImage& Image, ILxProgress* Progress,
                    QString& Error, TLxBatchFeeder* Fed = nullptr);
