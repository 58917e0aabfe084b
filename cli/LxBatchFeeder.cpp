#include "cli/LxBatchFeeder.h"

#include "cli/LxBatch.h"
#include "kernels/PageMemory.h"

#include <cstring>
#include <optional>

TLxBatchFeeder::TLxBatchFeeder(const TLxBatchOptions& Options, int Width, int Height)
  : FWidth(Width), FHeight(Height), FCompute(LxBatchNewCompute(Options))
{
  if (!FCompute || FWidth <= 0 || FHeight <= 0) return;
  // The working copy and the engines are made here, on the run's thread: where a
  // TQuickAverageRecycler lives on it, the engines take the grids of the last file of this
  // size, and the working copy may take its pages, instead of having fresh ones cleared.
  // Every row of both is written by the bands before anything reads it.
  {
    std::optional<TLxReusePagesScope> reuse;
    if (PixelStride(24, FWidth) == int64_t(FWidth) * 3) reuse.emplace();  // no padding left unwritten
    if (!FWorkingCopy.SetFormat(LxPixelFormat24, TRect(0, 0, FWidth, FHeight)) || !FWorkingCopy.FBits) return;
  }
  FCompute->SetPixels(&FWorkingCopy, &FWorkingCopy);
  if (!FCompute->BeginPrepare()) return;
  // The thread starts with the first band: by then the decoder has mapped its own memory,
  // which it would otherwise wait for while the thread maps several times as much. Bands of
  // at least 256 rows (but every row at the end), so that the engine lines are written in
  // long pieces. Without a thread to spare the correction prepares itself.
  TLxBandFeeder::TOptions options;
  options.StartWithFirstBand = true;
  options.FeedInline = false;
  options.MinBand = 256;
  // Between bands the memory of the averaging passes is mapped, a piece at a time; what is
  // left when the image is read is mapped by the passes.
  constexpr size_t kMapPiece = size_t(8) << 20;
  FFeeder = std::make_unique<TLxBandFeeder>(
      FHeight, options, [this] { return Prepare(); }, [this](int From, int To) { return Band(From, To); },
      [this] { return FMapping && (FMapping = FCompute->MapAhead(kMapPiece)); });
}

TLxBatchFeeder::~TLxBatchFeeder()
{
  Finish(false);
}

void TLxBatchFeeder::Ready(const TLxPixels* Decoded, int Rows)
{
  if (!FFeeder) return;
  FDecoded.store(Decoded);
  FFeeder->Ready(Rows);
}

bool TLxBatchFeeder::Finish(bool Complete)
{
  return FFeeder && FFeeder->Finish(Complete) && FFeeder->Complete();
}

bool TLxBatchFeeder::Prepare()
{
  // Every band writes into every engine line: the samples are mapped first, in one go.
  FMapping = FCompute->MapAhead(size_t(FWidth) * size_t(FHeight) * sizeof(float));
  return true;
}

bool TLxBatchFeeder::Band(int From, int To)
{
  const TLxPixels* decoded = FDecoded.load();
  if (!decoded || decoded->FWidth != FWidth || decoded->FHeight < To) return false;
  const size_t bytes = size_t(FWidth) * 3;
  for (int y = From; y < To; ++y)
    std::memcpy(FWorkingCopy.FBits + ptrdiff_t(y) * FWorkingCopy.FStride,
                decoded->FBits + ptrdiff_t(y) * decoded->FStride, bytes);
  FCompute->FillRows(From, To);
  return true;
}
