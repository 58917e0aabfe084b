// halvora-cli lighten over 20 generated 12-megapixel JPEGs (decode, Lighting at levels 2..6,
// encode at quality 80), printed as seconds per photo and as the ratio to the bare decode and
// encode of the same files in the same run; and one 24-megapixel JPEG against GEGL's
// shadows-highlights when the gegl program is installed (target: at most 0.4 x its time).
#include "platform/ImageCodecs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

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
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kPhotos = 20;

// Photo-like: broad gradients, a dark region that Lighting lifts, soft shapes and noise.
QByteArray MakeJpeg(int width, int height, unsigned seed)
{
  std::vector<uint8_t> pixels(size_t(width) * height * 3);
  uint32_t s = seed * 2654435761u + 12345;
  const int cx = width / 4 + int(seed % 7) * width / 14, cy = height / 2;
  const int radius = std::min(width, height) / 3;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels.data() + size_t(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      s = s * 1664525u + 1013904223u;
      const int noise = int(s >> 28) - 8;
      const int dx = x - cx, dy = y - cy;
      const int shade = (int64_t(dx) * dx + int64_t(dy) * dy) < int64_t(radius) * radius ? -70 : 0;
      row[x * 3 + 0] = uint8_t(std::clamp(60 + x * 120 / width + noise + shade, 0, 255));
      row[x * 3 + 1] = uint8_t(std::clamp(90 + y * 100 / height + noise + shade, 0, 255));
      row[x * 3 + 2] = uint8_t(std::clamp(140 + ((x / 300 + y / 200) % 3) * 30 + noise + shade, 0, 255));
    }
  }
  TLxEncoderParams params;
  params.JpegQuality = 90;
  QByteArray jpeg;
  if (!LxEncodeImage("image/jpeg", pixels.data(), ptrdiff_t(width) * 3, width, height, params, jpeg)) std::abort();
  return jpeg;
}

struct TFixture {
  QTemporaryDir Dir;
  std::vector<std::string> Photos;  // 12 megapixels each
  std::string Large;                // 24 megapixels
  std::string Gegl;                 // the gegl program, empty when it is not installed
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
      WriteFile(path, MakeJpeg(4000, 3000, unsigned(i + 1)));
      fx->Photos.push_back(path.toStdString());
    }
    const QString large = fx->Dir.filePath(QStringLiteral("large.jpg"));
    WriteFile(large, MakeJpeg(6000, 4000, 99));
    fx->Large = large.toStdString();
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
      const std::string p = std::string(dir) + "/gegl";
      if (::access(p.c_str(), X_OK) == 0) {
        fx->Gegl = p;
        break;
      }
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

// Runs a program with its output thrown away; true when it ends with exit code 0.
bool Run(const std::vector<std::string>& args)
{
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> CliLighten(const std::vector<std::string>& files, const char* out)
{
  std::vector<std::string> args = {HALVORA_CLI_PATH, "lighten", "--quiet", "--overwrite", "--output", OutputDir(out)};
  args.insert(args.end(), files.begin(), files.end());
  return args;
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

void BareDecodeEncode20(benchmark::State& state)
{
  const std::string out = OutputDir("bare");
  for (auto _ : state) DecodeEncodeAll(Fixture().Photos, out);
  state.counters["s_per_photo"] = benchmark::Counter(double(kPhotos), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

void CliLighten20(benchmark::State& state)
{
  const std::vector<std::string> args = CliLighten(Fixture().Photos, "lit20");
  for (auto _ : state)
    if (!Run(args)) state.SkipWithError("halvora-cli lighten failed");
  state.counters["s_per_photo"] = benchmark::Counter(double(kPhotos), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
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
BENCHMARK(CliLighten24MP)->Apply(Configure);
BENCHMARK(GeglShadowsHighlights24MP)->Apply(Configure);

class TRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& r : runs)
      if (r.aggregate_name == "min" && !r.error_occurred) Real[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Real;  // milliseconds
};

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  Fixture();
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.Real["BareDecodeEncode20"], cli = reporter.Real["CliLighten20"];
  if (bare > 0 && cli > 0)
    std::printf("halvora-cli lighten: %.3f s per 12-MP photo; bare decode + encode %.3f s; ratio %.2f\n",
                cli / 1000.0 / kPhotos, bare / 1000.0 / kPhotos, cli / bare);
  const double large = reporter.Real["CliLighten24MP"], gegl = reporter.Real["GeglShadowsHighlights24MP"];
  if (large > 0 && gegl > 0)
    std::printf("24-MP lighten %.2f s vs gegl shadows-highlights %.2f s: ratio %.3f (target <= 0.40) %s\n",
                large / 1000.0, gegl / 1000.0, large / gegl, large / gegl <= 0.40 ? "ok" : "OVER");
  else if (large > 0)
    std::printf("24-MP lighten %.2f s (gegl not installed: no comparison)\n", large / 1000.0);
  benchmark::Shutdown();
  return 0;
}
