// halvora-cli over generated JPEGs, each figure as a ratio to a reference of the same run:
// - lighten over 20 12-megapixel JPEGs (decode, Lighting at levels 2..6, encode at quality 80)
//   against the bare decode and encode of the same files (target: at most 2.0 x);
// - the chain lighten --then resize --long-edge 1600 over the same files against lighten alone
//   (target: at most 1.10 x);
// - resize --long-edge 1600 of one 24-megapixel JPEG against vips resize with Lanczos 3 when
//   the vips program is installed (targets: at most 1.0 x its time, 2.0 x its peak memory);
// - lighten of the 24-megapixel JPEG against GEGL's shadows-highlights when the gegl program
//   is installed (target: at most 0.4 x its time).
// "--cli PATH" first measures another build of halvora-cli on the same files.
#include "platform/ImageCodecs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "bench/BenchReporter.h"
#include "bench/PeakMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kPhotos = 20;

// The program measured: this build's, or another one given with --cli PATH (to compare two
// builds on the same files).
std::string gCli = HALVORA_CLI_PATH;

struct TFixture {
  QTemporaryDir Dir;
  std::vector<std::string> Photos;  // 12 megapixels each
  std::string Large;                // 24 megapixels
  std::string Gegl;                 // the gegl program, empty when it is not installed
  std::string Vips;                 // the vips program, empty when it is not installed
};

void WriteFile(const QString& path, const QByteArray& data)
{
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) std::abort();
}

TFixture& Fixture()
{
  static TFixture* f = [] {
    auto* fx = new TFixture;
    if (!fx->Dir.isValid()) std::abort();
    for (int i = 0; i < kPhotos; ++i) {
      const QString path = fx->Dir.filePath(QStringLiteral("photo%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
      WriteFile(path, PeakMemory::MakeJpeg(4000, 3000, unsigned(i + 1)));
      fx->Photos.push_back(path.toStdString());
    }
    const QString large = fx->Dir.filePath(QStringLiteral("large.jpg"));
    WriteFile(large, PeakMemory::MakeJpeg(6000, 4000, 99));
    fx->Large = large.toStdString();
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
      const std::string gegl = std::string(dir) + "/gegl", vips = std::string(dir) + "/vips";
      if (fx->Gegl.empty() && ::access(gegl.c_str(), X_OK) == 0) fx->Gegl = gegl;
      if (fx->Vips.empty() && ::access(vips.c_str(), X_OK) == 0) fx->Vips = vips;
    }
    return fx;
  }();
  return *f;
}

std::string OutputDir(const char* name)
{
  const QString dir = Fixture().Dir.filePath(QString::fromLatin1(name));
  QDir().mkpath(dir);
  return dir.toStdString();
}

// Processor seconds (user and system) of the programs started, and of this process's own
// threads: on a machine others share, the steadier measure of the work done.
double gChildCpu = 0;

double OwnCpuSeconds()
{
  struct rusage usage = {};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Runs a program with its output thrown away; true when it ends with exit code 0. PeakKb,
// when given, gets the largest resident size the program reached: measured by a fresh copy
// of this benchmark that starts it, since a process started from this one directly counts
// this one's own largest size as its own.
bool Run(const std::vector<std::string>& args, long* PeakKb = nullptr)
{
  if (PeakKb) return (*PeakKb = PeakMemory::MeasuredPeak(Fixture().Dir, args)) > 0;
  int status = 0;
  long kb = 0;
  return PeakMemory::Spawn(args, status, kb, &gChildCpu) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> CliLighten(const std::vector<std::string>& files, const char* out)
{
  std::vector<std::string> args = {gCli, "lighten", "--quiet", "--overwrite", "--output", OutputDir(out)};
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

// Peak resident sizes of the resize runs, in kilobytes (the smallest of the repetitions).
long gCliResizePeak = 0, gVipsResizePeak = 0;

void KeepPeak(long& peak, long kb)
{
  if (kb > 0 && (peak == 0 || kb < peak)) peak = kb;
}

// The codec layer alone on the same files, as many at once as the tool runs by default.
void DecodeEncodeAll(const std::vector<std::string>& files, const std::string& out)
{
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      TLxCodecImage image;
      if (!image.OpenFile(QString::fromStdString(files[i]))) {
        failed = true;
        continue;
      }
      const int w = image.Width(), h = image.Height();
      std::vector<uint8_t> pixels(size_t(w) * h * 3);
      if (!image.Decode(pixels.data(), ptrdiff_t(w) * 3)) failed = true;
      TLxEncoderParams params;
      params.JpegQuality = 80;
      params.Properties = &image.Properties();
      QByteArray data;
      if (!LxEncodeImage("image/jpeg", pixels.data(), ptrdiff_t(w) * 3, w, h, params, data) ||
          !LxWriteFileAtomically(QString::fromStdString(out + "/" + std::to_string(i) + ".jpg"), data))
        failed = true;
    }
  };
  const unsigned threads = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), unsigned(files.size())));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  if (failed) std::abort();
}

// The least processor time per photo of the repetitions, by benchmark.
std::map<std::string, double> gCpuPerPhoto;

void KeepCpu(const char* name, double seconds)
{
  auto [at, added] = gCpuPerPhoto.emplace(name, seconds / kPhotos);
  if (!added) at->second = std::min(at->second, seconds / kPhotos);
}

void BareDecodeEncode20(benchmark::State& state)
{
  const std::string out = OutputDir("bare");
  for (auto _ : state) {
    const double cpu = OwnCpuSeconds();
    DecodeEncodeAll(Fixture().Photos, out);
    KeepCpu("BareDecodeEncode20", OwnCpuSeconds() - cpu);
  }
  state.counters["s_per_photo"] = benchmark::Counter(double(kPhotos), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

void CliLighten20(benchmark::State& state)
{
  const std::vector<std::string> args = CliLighten(Fixture().Photos, "lit20");
  for (auto _ : state) {
    const double cpu = gChildCpu;
    if (!Run(args)) state.SkipWithError("halvora-cli lighten failed");
    KeepCpu("CliLighten20", gChildCpu - cpu);
  }
  state.counters["s_per_photo"] = benchmark::Counter(double(kPhotos), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

void CliLightenResize20(benchmark::State& state)
{
  std::vector<std::string> args = CliLighten(Fixture().Photos, "litsmall20");
  const std::vector<std::string> resize = {"--then", "resize", "--long-edge", "1600"};
  args.insert(args.begin() + 2, resize.begin(), resize.end());
  for (auto _ : state)
    if (!Run(args)) state.SkipWithError("halvora-cli lighten --then resize failed");
  state.counters["s_per_photo"] = benchmark::Counter(double(kPhotos), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

void CliResize24MP(benchmark::State& state)
{
  const std::vector<std::string> args = {gCli, "resize", "--long-edge", "1600", "--quiet", "--overwrite",
                                         "--output", OutputDir("small24"), Fixture().Large};
  for (auto _ : state) {
    long kb = 0;
    if (!Run(args, &kb)) state.SkipWithError("halvora-cli resize failed");
    KeepPeak(gCliResizePeak, kb);
  }
}

void VipsResize24MP(benchmark::State& state)
{
  if (Fixture().Vips.empty()) {
    state.SkipWithError("vips not installed (scripts/bench installs libvips-tools)");
    for (auto _ : state) {
    }
    return;
  }
  // The same 1600-pixel long edge: 6000 x 4000 scaled by 1600 / 6000.
  const std::vector<std::string> args = {Fixture().Vips, "resize", Fixture().Large, OutputDir("vips") + "/large.jpg",
                                         "0.26666666666666666", "--kernel", "lanczos3"};
  for (auto _ : state) {
    long kb = 0;
    if (!Run(args, &kb)) state.SkipWithError("vips resize failed");
    KeepPeak(gVipsResizePeak, kb);
  }
}

void CliLighten24MP(benchmark::State& state)
{
  const std::vector<std::string> args = CliLighten({Fixture().Large}, "lit24");
  for (auto _ : state)
    if (!Run(args)) state.SkipWithError("halvora-cli lighten failed");
}

void GeglShadowsHighlights24MP(benchmark::State& state)
{
  if (Fixture().Gegl.empty()) {
    state.SkipWithError("gegl is not installed (scripts/bench installs it)");
    for (auto _ : state) {
    }
    return;
  }
  const std::vector<std::string> args = {Fixture().Gegl, "-i", Fixture().Large, "-o",
                                         OutputDir("gegl") + "/large.jpg", "--", "shadows-highlights"};
  for (auto _ : state)
    if (!Run(args)) state.SkipWithError("gegl failed");
}

// Whole programs on many megabytes: a few repetitions of one iteration each; the fastest is
// the best estimate on a machine that others share.
void Configure(benchmark::internal::Benchmark* b)
{
  b->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1)
      ->Repetitions(3)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BareDecodeEncode20)->Apply(Configure);
BENCHMARK(CliLighten20)->Apply(Configure);
BENCHMARK(CliLightenResize20)->Apply(Configure);
BENCHMARK(CliResize24MP)->Apply(Configure);
BENCHMARK(VipsResize24MP)->Apply(Configure);
BENCHMARK(CliLighten24MP)->Apply(Configure);
BENCHMARK(GeglShadowsHighlights24MP)->Apply(Configure);

}  // namespace

int main(int argc, char** argv)
{
  if (argc >= 4 && std::string(argv[1]) == "--peak-of") return PeakMemory::PeakOf(argc, argv);
  if (argc >= 3 && std::string(argv[1]) == "--cli") {
    gCli = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  benchmark::Initialize(&argc, argv);
  Fixture();
  TBenchReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto fastest = [&](const char* Name) { return reporter.Times(Name, "min").Real; };  // ms
  const double bare = fastest("BareDecodeEncode20"), cli = fastest("CliLighten20");
  if (bare > 0 && cli > 0)
    std::printf("halvora-cli lighten: %.3f s per 12-MP photo; bare decode + encode %.3f s; ratio %.2f (target <= 2.0) %s\n",
                cli / 1000.0 / kPhotos, bare / 1000.0 / kPhotos, cli / bare, cli / bare <= 2.0 ? "ok" : "OVER");
  const double bareCpu = gCpuPerPhoto["BareDecodeEncode20"], cliCpu = gCpuPerPhoto["CliLighten20"];
  if (bareCpu > 0 && cliCpu > 0)
    std::printf("  in processor time: %.3f s per photo; bare decode + encode %.3f s; ratio %.2f\n", cliCpu, bareCpu,
                cliCpu / bareCpu);
  const double chain = fastest("CliLightenResize20");
  if (chain > 0 && cli > 0)
    std::printf("lighten --then resize --long-edge 1600: %.3f s per photo; ratio to lighten alone %.2f (target <= 1.10) %s\n",
                chain / 1000.0 / kPhotos, chain / cli, chain / cli <= 1.10 ? "ok" : "OVER");
  const double resize = fastest("CliResize24MP"), vips = fastest("VipsResize24MP");
  if (resize > 0 && vips > 0)
    std::printf("24-MP resize --long-edge 1600: %.3f s, %ld MB vs vips resize %.3f s, %ld MB: time ratio %.2f "
                "(target <= 1.0) %s, memory ratio %.2f (target <= 2.0) %s\n",
                resize / 1000.0, gCliResizePeak / 1024, vips / 1000.0, gVipsResizePeak / 1024, resize / vips,
                resize / vips <= 1.0 ? "ok" : "OVER", double(gCliResizePeak) / double(std::max(gVipsResizePeak, 1L)),
                gCliResizePeak <= 2 * gVipsResizePeak ? "ok" : "OVER");
  else if (resize > 0)
    std::printf("24-MP resize --long-edge 1600: %.3f s, %ld MB (vips not installed: no comparison)\n",
                resize / 1000.0, gCliResizePeak / 1024);
  const double large = fastest("CliLighten24MP"), gegl = fastest("GeglShadowsHighlights24MP");
  if (large > 0 && gegl > 0)
    std::printf("24-MP lighten %.2f s vs gegl shadows-highlights %.2f s: ratio %.3f (target <= 0.40) %s\n",
                large / 1000.0, gegl / 1000.0, large / gegl, large / gegl <= 0.40 ? "ok" : "OVER");
  else if (large > 0)
    std::printf("24-MP lighten %.2f s (gegl not installed: no comparison)\n", large / 1000.0);
  benchmark::Shutdown();
  return 0;
}
