#pragma once

#include "cli/LxBatchArguments.h"
#include "imaging/LxGraphicsFormats.h"
#include "kernels/LxB3Compute.h"
#include "kernels/LxBitmap.h"

#include <atomic>
#include <memory>

// While the image of a Lighting or Local contrast run decodes, a thread of its own maps the
// memory the correction needs, copies every band of decoded rows into the working copy and
// feeds it to the engines: when the last row is decoded only the averaging and the
// per-pixel step remain. The working copy and the engines are made by the constructor, on
// the caller's thread, so that a TQuickAverageRecycler there hands them the grids of the
// file before. Anything refused here only means that the correction prepares
// itself the usual way. The thread is the image formats' band feeder, the one that fills
// the program's original and working copy while a document loads.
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
