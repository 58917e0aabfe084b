#pragma once

#include "cli/LxBatchArguments.h"
#include "kernels/LxB3Compute.h"
#include "kernels/LxBitmap.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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
  bool Complete() const { return FComplete; }
  TLxB3Compute* Compute() { return FCompute.get(); }
  TLxPixelBuffer& WorkingCopy() { return FWorkingCopy; }

private:
  void Run();

  int FWidth = 0, FHeight = 0;
  TLxPixelBuffer FWorkingCopy;
  std::unique_ptr<TLxB3Compute> FCompute;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FWake;
  const TLxPixels* FDecoded = nullptr;
  int FReady = 0;
  bool FStarted = false;
  bool FStop = false;
  bool FCancel = false;
  bool FComplete = false;
};
