#include "cli/LxBatchFeeder.h"

#include "cli/LxBatch.h"

#include <algorithm>
#include <cstring>
#include <system_error>

TLxBatchFeeder::TLxBatchFeeder(const TLxBatchOptions& Options, int Width, int Height)
  : FWidth(Width), FHeight(Height), FCompute(LxBatchNewCompute(Options))
{
}

TLxBatchFeeder::~TLxBatchFeeder()
{
  Finish(false);
}

void TLxBatchFeeder::Ready(const TLxPixels* Decoded, int Rows)
{
  // The thread starts with the first band: by then the decoder has mapped its own memory,
  // which it would otherwise wait for while the thread maps several times as much.
  if (!FStarted) {
    FStarted = true;
    if (!FCompute || FWidth <= 0 || FHeight <= 0) return;
    try {
      FThread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to spare: the correction prepares itself.
    }
  }
  if (!FThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FDecoded = Decoded;
    FReady = std::max(FReady, Rows);
  }
  FWake.notify_one();
}

bool TLxBatchFeeder::Finish(bool Complete)
{
  if (FThread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FStop = true;
      FCancel = !Complete;
    }
    FWake.notify_one();
    FThread.join();
  }
  return FComplete;
}

void TLxBatchFeeder::Run()
{
  // Large pixel memory comes mapped in full.
  if (!FWorkingCopy.SetFormat(LxPixelFormat24, TRect(0, 0, FWidth, FHeight)) || !FWorkingCopy.FBits) return;
  FCompute->SetPixels(&FWorkingCopy, &FWorkingCopy);
  if (!FCompute->BeginPrepare()) return;
  // Every band writes into every engine line: the samples are mapped first, in one go.
  bool mapping = FCompute->MapAhead(size_t(FWidth) * size_t(FHeight) * sizeof(float));

  // Bands of at least this many rows (but every row at the end), so that the engine lines
  // are written in long pieces. Between bands the memory of the averaging passes is mapped,
  // a piece at a time; what is left when the image is read is mapped by the passes.
  constexpr int kBatch = 256;
  constexpr size_t kMapPiece = size_t(8) << 20;
  int done = 0;
  for (;;) {
    const TLxPixels* decoded;
    int ready;
    {
      std::unique_lock<std::mutex> lock(FLock);
      const auto band = [&] { return FStop || FReady - done >= kBatch || (FReady == FHeight && done < FHeight); };
      if (!band()) {
        if (mapping) {
          lock.unlock();
          mapping = FCompute->MapAhead(kMapPiece);
          continue;
        }
        FWake.wait(lock, band);
      }
      if (FStop && FCancel) return;
      decoded = FDecoded;
      ready = FReady;
      if (ready == done) {
        if (FStop) break;
        continue;
      }
    }
    if (!decoded || decoded->FWidth != FWidth || decoded->FHeight < ready) return;
    const size_t bytes = size_t(FWidth) * 3;
    for (int y = done; y < ready; ++y)
      std::memcpy(FWorkingCopy.FBits + ptrdiff_t(y) * FWorkingCopy.FStride,
                  decoded->FBits + ptrdiff_t(y) * decoded->FStride, bytes);
    FCompute->FillRows(done, ready);
    done = ready;
  }
  FComplete = done == FHeight;
}
