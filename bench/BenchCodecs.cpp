// Opening and saving a 24-megapixel JPEG through the codec layer against the bare
// libjpeg-turbo decode and encode of the same data, measured in the same run.
// Targets: open <= 1.15 x bare decode, save at quality 80 <= 1.15 x bare encode.
#include "bench/JpegReference.h"
#include "platform/ImageCodecs.h"

#include <benchmark/benchmark.h>

namespace {

using namespace JpegReference;

void Configure(benchmark::internal::Benchmark* b)
{
  ConfigureRuns(b, false);
}

void OpenFile(benchmark::State& state)
{
  TFixture& fx = Fixture();
  for (auto _ : state) {
    TLxCodecImage image;
    if (!image.OpenFile(fx.Path) || !image.Decode(fx.Target.data(), kWidth * 3)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(fx.Target.data());
  }
}

void SaveFile(benchmark::State& state)
{
  TFixture& fx = Fixture();
  const QString out = fx.Dir.filePath("saved.jpg");
  TLxEncoderParams params;
  params.JpegQuality = 80;
  params.XResolution = params.YResolution = 300;
  for (auto _ : state) {
    if (!LxSaveImageFile(out, "image/jpeg", fx.Pixels.data(), kWidth * 3, kWidth, kHeight, params))
      state.SkipWithError("save failed");
  }
}

BENCHMARK(BareDecode)->Apply(Configure);
BENCHMARK(OpenFile)->Apply(Configure);
BENCHMARK(BareEncode)->Apply(Configure);
BENCHMARK(SaveFile)->Apply(Configure);

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  Fixture();
  TBenchReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "OpenFile", "BareDecode", 1.15);
  PrintRatio(reporter, "SaveFile", "BareEncode", 1.15);
  benchmark::Shutdown();
  return 0;
}
