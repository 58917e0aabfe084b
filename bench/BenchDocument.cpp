// Opening and saving a 24-megapixel JPEG through the image document against the bare
// libjpeg-turbo decode and encode of the same data, measured in the same run.
// Targets: open <= 1.15 x bare decode, save at quality 80 <= 1.15 x bare encode.
// The document's open includes what it keeps beside the image (the original and the working
// copy); the bare decode writes into memory that was used before, and so does the document,
// which reuses the blocks the previous one released. DocumentOpenFresh releases them to the
// system first: the cost of the first picture opened in a process, when the system must clear
// every page.
#include "imaging/LxGraphicsDocument.h"
#include "platform/PageMemory.h"
#include "services/LxJPEGOptions.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct TFixture
{
  std::vector<uint8_t> Pixels;  // packed blue-green-red rows
  QByteArray Jpeg;              // the same picture at quality 90
  QTemporaryDir Dir;
  QString Path;
  std::vector<uint8_t> Target;  // decode target of the bare decode
};

TFixture& Fixture()
{
  static TFixture* f = [] {
    auto* fx = new TFixture;
    fx->Pixels.resize(size_t(kWidth) * kHeight * 3);
    // Photo-like: broad gradients, soft shapes and a little sensor noise.
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = fx->Pixels.data() + size_t(y) * kWidth * 3;
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int(seed >> 28) - 8;
        const int dx = x - kWidth / 3, dy = y - kHeight / 2;
        const int blob = (dx * dx + dy * dy) < 1000 * 1000 ? 50 : 0;
        row[x * 3 + 0] = uint8_t(std::clamp(60 + x * 120 / kWidth + noise + blob, 0, 255));
        row[x * 3 + 1] = uint8_t(std::clamp(90 + y * 100 / kHeight + noise, 0, 255));
        row[x * 3 + 2] = uint8_t(std::clamp(140 + ((x / 300 + y / 200) % 3) * 30 + noise - blob, 0, 255));
      }
    }
    TLxEncoderParams params;
    params.JpegQuality = 90;
    if (!LxEncodeImage("image/jpeg", fx->Pixels.data(), kWidth * 3, kWidth, kHeight, params, fx->Jpeg))
      std::abort();
    fx->Path = fx->Dir.filePath("photo.jpg");
    QFile file(fx->Path);
    if (!file.open(QIODevice::WriteOnly) || file.write(fx->Jpeg) != fx->Jpeg.size())
      std::abort();
    file.close();
    fx->Target.resize(fx->Pixels.size());
    return fx;
  }();
  return *f;
}

void BareDecode(benchmark::State& state)
{
  TFixture& fx = Fixture();
  std::vector<JSAMPROW> rows(kHeight);
  for (int y = 0; y < kHeight; ++y)
    rows[size_t(y)] = fx.Target.data() + size_t(y) * kWidth * 3;
  for (auto _ : state) {
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(fx.Jpeg.constData()), fx.Jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height)
      jpeg_read_scanlines(&info, rows.data() + info.output_scanline, info.output_height - info.output_scanline);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(fx.Target.data());
  }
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

void BareEncode(benchmark::State& state)
{
  TFixture& fx = Fixture();
  std::vector<JSAMPROW> rows(kHeight);
  for (int y = 0; y < kHeight; ++y)
    rows[size_t(y)] = fx.Pixels.data() + size_t(y) * kWidth * 3;
  for (auto _ : state) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
      jpeg_write_scanlines(&info, rows.data() + info.next_scanline, info.image_height - info.next_scanline);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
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

// The fastest of several repetitions is the best estimate of the cost on a machine that
// others share; the median CPU time is printed beside it.
void Configure(benchmark::internal::Benchmark* b)
{
  // Process time: the document's helper thread counts as work.
  b->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime()
      ->MinTime(0.5)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BareDecode)->Apply(Configure);
BENCHMARK(DocumentOpen)->Arg(1)->Arg(0)->Apply(Configure);
BENCHMARK(DocumentOpenFresh)->Arg(1)->Apply(Configure);
BENCHMARK(BareEncode)->Apply(Configure);
BENCHMARK(DocumentSave)->Apply(Configure);

class TRatioReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& r : runs) {
      const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
      if (r.aggregate_name == "min")
        Real[name] = r.GetAdjustedRealTime();
      if (r.aggregate_name == "median")
        Cpu[name] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Real, Cpu;
};

}  // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Fixture();
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b, double limit) {
    const double ra = reporter.Real[a], rb = reporter.Real[b];
    const double ca = reporter.Cpu[a], cb = reporter.Cpu[b];
    if (ra <= 0 || rb <= 0 || ca <= 0 || cb <= 0)
      return;
    std::printf("%s / %s = %.3f wall (fastest), %.3f cpu (median) (target <= %.2f) %s\n", a, b, ra / rb, ca / cb,
                limit, ra / rb <= limit ? "ok" : "OVER");
  };
  ratio("DocumentOpen/1", "BareDecode", 1.15);
  ratio("DocumentOpen/0", "BareDecode", 1.15);
  ratio("DocumentSave", "BareEncode", 1.15);
  if (reporter.Real["DocumentOpenFresh/1"] > 0 && reporter.Real["BareDecode"] > 0)
    std::printf("DocumentOpenFresh/1 / BareDecode = %.3f wall (fastest) (first open in a process; no target)\n",
                reporter.Real["DocumentOpenFresh/1"] / reporter.Real["BareDecode"]);
  benchmark::Shutdown();
  return 0;
}
