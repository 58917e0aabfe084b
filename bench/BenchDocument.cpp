// Opening and saving a 24-megapixel JPEG through the image document against the bare
// libjpeg-turbo decode and encode of the same data, measured in the same run.
// Targets: open <= 1.15 x bare decode, save at quality 80 <= 1.15 x bare encode.
// The document's open includes what it keeps beside the image (the original and the working
// copy); the bare decode writes into memory that was used before, and so does the document,
// which reuses the blocks the previous one released. DocumentOpenFresh releases them to the
// system first: the cost of the first picture opened in a process, when the system must clear
// every page.
#include "bench/JpegReference.h"
#include "imaging/LxGraphicsDocument.h"
#include "kernels/PageMemory.h"
#include "services/LxJPEGOptions.h"

#include <QApplication>

#include <benchmark/benchmark.h>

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

BENCHMARK(BareDecode)->Apply(Configure);
BENCHMARK(DocumentOpen)->Arg(1)->Arg(0)->Apply(Configure);
BENCHMARK(DocumentOpenFresh)->Arg(1)->Apply(Configure);
BENCHMARK(BareEncode)->Apply(Configure);
BENCHMARK(DocumentSave)->Apply(Configure);

}  // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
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
  benchmark::Shutdown();
  return 0;
}
