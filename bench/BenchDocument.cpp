// Opening and saving a 24-megapixel JPEG through the image document against the bare
// libjpeg-turbo decode and encode of the same data, measured in the same run.
// Targets: open <= 1.15 x bare decode, save at quality 80 <= 1.15 x bare encode.
// The document's open includes what it keeps beside the image (the original, compressed
// copy); the bare decode writes into memory that was used before, and so does the document,
// which reuses the blocks the previous one released. DocumentOpenFresh releases them to the
// system first: the cost of the first picture opened in a process, when the system must clear
// every page.
// The undo history: 20 Lighting steps over the whole photograph, each committed as one undo
// step (the changed rectangle before and after, compressed, beyond the budget in a temporary
// file); then one undo and one redo. Targets: resident memory after the steps <= 1.5 GB, an
// undo or a redo <= 150 ms.
#include "bench/JpegReference.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsTool.h"
#include "kernels/LxB3Compute.h"
#include "kernels/PageMemory.h"
#include "services/LxJPEGOptions.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>

namespace {

using namespace JpegReference;

// Process time: the document's second thread counts as work.
void Configure(benchmark::internal::Benchmark* b)
{
  ConfigureRuns(b, true);
}

void OpenDocuments(benchmark::State& state, bool Fresh)
{
  TFixture& fx = Fixture();
  const bool Library = state.range(0) != 0;
  if (!Library)
    LosslessJpegInitialize("libhalvora-absent.so.0");
  TLxGraphicsFormats formats;
  std::unique_ptr<TLxGraphicsDocument> doc;
  for (auto _ : state) {
    state.PauseTiming();  // freeing the previous document is not part of opening this one
    doc.reset();
    if (Fresh)
      LxTrimPages();
    state.ResumeTiming();
    doc = std::make_unique<TLxGraphicsDocument>();
    int32_t format = 0;
    if (!formats.Load(doc.get(), fx.Path, format))
      state.SkipWithError("open failed");
    benchmark::DoNotOptimize(doc->ImagePixels());
  }
  if (!Library)
    LosslessJpegInitialize();
}

void DocumentOpen(benchmark::State& state)
{
  OpenDocuments(state, false);
}

void DocumentOpenFresh(benchmark::State& state)
{
  OpenDocuments(state, true);
}

void DocumentSave(benchmark::State& state)
{
  TFixture& fx = Fixture();
  TLxGraphicsDocument doc;
  TLxPixels source;
  InitPixels(source, TRect(0, 0, kWidth, kHeight), fx.Pixels.data(), LxPixelFormat24, kWidth * 3);
  if (!doc.FImage->Assign(source))
    std::abort();
  doc.FProperties->FXResolution = doc.FProperties->FYResolution = 300;
  TLxGraphicsFormats formats;
  TLxJPEGOptionsResponderScope answer([](TLxJPEGOptionsForm& form) {
    form.SetQuality(80);
    return 1;
  });
  const QString out = fx.Dir.filePath("saved.jpg");
  for (auto _ : state) {
    if (!formats.Save(&doc, out, LxGraphicsFormatJpeg))
      state.SkipWithError("save failed");
  }
}

// The process's resident memory (VmRSS), in bytes.
int64_t ResidentBytes()
{
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmRSS:", 0) == 0)
      return std::stoll(Line.substr(6)) * 1024;
  return 0;
}

struct THistoryFigures
{
  int64_t Resident = 0;
  int64_t Stored = 0;
  int64_t Spilled = 0;
  double Undo = 0;
  double Redo = 0;
  double UndoCpu = 0;  // process time: on a busy machine the wall clock also counts waiting
  double RedoCpu = 0;
  bool Done = false;
} gHistory;

void LightingHistory(benchmark::State& state)
{
  constexpr int Steps = 20;
  TFixture& fx = Fixture();
  // As in the program, released images go back to the system, those the open and save
  // benchmarks released before included: the figure is what the steps hold.
  LxKeepReleasedPages(false);
  LxTrimPages();
  malloc_trim(0);
  for (auto _ : state) {
    TLxGraphicsDocument doc;
    TLxPixels source;
    InitPixels(source, TRect(0, 0, kWidth, kHeight), fx.Pixels.data(), LxPixelFormat24, kWidth * 3);
    if (!doc.FImage->Assign(source))
      std::abort();
    // As a tool does: the working copy exists while it edits.
    doc.BeginEditing(nullptr);
    if (!doc.FWorkingCopy->FBits)
      std::abort();
    const TRect Whole = doc.ImageRect();
    for (int i = 0; i < Steps; ++i) {
      // The tool computes from the working copy into the image, then commits.
      TLxBrightness3Compute compute;
      compute.FLightenTo = 100 + 5 * i;
      compute.SetPixels(doc.FWorkingCopy.get(), doc.ImagePixels());
      compute.Prepare();
      compute.Apply();
      compute.FreeAverages();
      auto step = std::make_unique<TLxGraphicsCommandState>(nullptr, Whole, &doc);
      if (!step->Valid())
        std::abort();
      doc.History()->Add(std::move(step));
      doc.FWorkingCopy->CopyFrom(*doc.ImagePixels());
    }
    gHistory.Resident = ResidentBytes();
    gHistory.Stored = doc.History()->Store().ResidentBytes();
    gHistory.Spilled = doc.History()->Store().SpilledBytes();
    const auto C0 = std::clock();
    const auto T0 = std::chrono::steady_clock::now();
    doc.History()->Undo();
    const auto C1 = std::clock();
    const auto T1 = std::chrono::steady_clock::now();
    doc.History()->Redo();
    const auto C2 = std::clock();
    const auto T2 = std::chrono::steady_clock::now();
    gHistory.UndoCpu = double(C1 - C0) / CLOCKS_PER_SEC;
    gHistory.RedoCpu = double(C2 - C1) / CLOCKS_PER_SEC;
    gHistory.Undo = std::chrono::duration<double>(T1 - T0).count();
    gHistory.Redo = std::chrono::duration<double>(T2 - T1).count();
    gHistory.Done = true;
  }
  LxKeepReleasedPages(true);
}

BENCHMARK(BareDecode)->Apply(Configure);
BENCHMARK(DocumentOpen)->Arg(1)->Arg(0)->Apply(Configure);
BENCHMARK(DocumentOpenFresh)->Arg(1)->Apply(Configure);
BENCHMARK(BareEncode)->Apply(Configure);
BENCHMARK(DocumentSave)->Apply(Configure);
// One run: the figures are the memory after the steps and the single undo and redo.
BENCHMARK(LightingHistory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  // HALVORA_HISTORY_BUDGET_MB=300 measures the history with most steps in the temporary file.
  if (const int Mb = qEnvironmentVariableIntValue("HALVORA_HISTORY_BUDGET_MB"); Mb > 0)
    LxSetHistoryBudget(int64_t(Mb) << 20);
  benchmark::Initialize(&argc, argv);
  Fixture();
  TBenchReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "DocumentOpen/1", "BareDecode", 1.15);
  PrintRatio(reporter, "DocumentOpen/0", "BareDecode", 1.15);
  PrintRatio(reporter, "DocumentSave", "BareEncode", 1.15);
  const double fresh = reporter.Times("DocumentOpenFresh/1", "min").Real;
  const double decode = reporter.Times("BareDecode", "min").Real;
  if (fresh > 0 && decode > 0)
    std::printf("DocumentOpenFresh/1 / BareDecode = %.3f wall (fastest) (first open in a process; no target)\n",
                fresh / decode);
  if (gHistory.Done) {
    std::printf("20 Lighting steps on %d x %d: resident %.0f MB (target <= 1536 MB); history %.0f MB in memory, "
                "%.0f MB in the temporary file (budget %.0f MB)\n",
                kWidth, kHeight, gHistory.Resident / 1048576.0, gHistory.Stored / 1048576.0,
                gHistory.Spilled / 1048576.0, LxHistoryBudget() / 1048576.0);
    std::printf("  undo %.1f ms, redo %.1f ms wall (target <= 150 ms each); process time %.1f ms and %.1f ms\n",
                gHistory.Undo * 1e3, gHistory.Redo * 1e3, gHistory.UndoCpu * 1e3, gHistory.RedoCpu * 1e3);
  }
  benchmark::Shutdown();
  return 0;
}
