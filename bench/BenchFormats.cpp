// Decoding a 24-megapixel HEIC, AVIF, JPEG XL and WebP file through the codec layer against
// each format's own command-line decoder on the same file, and halvora-cli converting a
// 12-megapixel HEIC into a JPEG against that decoder plus a bare libjpeg-turbo encode.
// Targets: decode <= 1.1 x the format's tool; convert <= 1.2 x tool decode + encode.
//
// The tools write their cheapest output (y4m: no conversion to RGB at all, or PPM), and their
// time includes starting the process, so the comparison leans their way a little.
#include "bench/JpegReference.h"
#include "platform/ImageCodecs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace JpegReference;

// One format to compare: the Encoder tool makes the sample once from the fixture's JPEG or from
// photo.ppm, and the Decoder tool run on that sample is the reference time for our decode of the
// same file.
struct TFormat
{
  const char* Name;      // benchmark name part
  const char* Encoder;   // the tool that makes the sample
  QStringList EncodeArgs;  // "%in" and "%out" are replaced
  const char* Input;     // the sample's source: "jpg" or "ppm"
  const char* Decoder;
  QStringList DecodeArgs;
  const char* Extension;
  QString Sample;        // written once; empty when the tools are missing
};

std::vector<TFormat>& Formats()
{
  // A function-local static, so the table is built once; main registers benchmarks with pointers
  // to these entries, so the vector must not grow or be reordered after that.
  static std::vector<TFormat> formats = {
      {"Heic", "heif-enc", {"-q", "50", "-o", "%out", "%in"}, "jpg", "heif-convert", {"--quiet", "%in", "%out.y4m"}, "heic", {}},
      {"Avif", "avifenc", {"-s", "8", "-j", "2", "--min", "18", "--max", "28", "%in", "%out"}, "jpg", "avifdec", {"%in", "%out.y4m"}, "avif", {}},
      {"Jxl", "cjxl", {"%in", "%out", "-d", "1.9", "-e", "3"}, "ppm", "djxl", {"%in", "%out.ppm"}, "jxl", {}},
      {"Webp", "cwebp", {"-quiet", "-q", "80", "%in", "-o", "%out"}, "jpg", "dwebp", {"-quiet", "%in", "-ppm", "-o", "%out.ppm"}, "webp", {}},
  };
  return formats;
}

// The arguments are taken by value, so the table's templates stay intact for the next call;
// "%out.y4m" becomes the output path plus ".y4m", so the decoders write tool-out.y4m or
// tool-out.ppm.
QStringList Substitute(QStringList args, const QString& in, const QString& out)
{
  for (QString& a : args) {
    a.replace(QLatin1String("%in"), in);
    a.replace(QLatin1String("%out"), out);
  }
  return args;
}

// True only when the process started, ended normally and exited with 0; waitForFinished(-1) waits
// with no time limit, and a program that cannot start makes it return false.
bool Run(const QString& program, const QStringList& args)
{
  QProcess p;
  // Standard error is passed through to this process so a tool's complaints stay visible, while
  // standard output is discarded.
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void WriteFile(const QString& path, const QByteArray& data)
{
  QFile file(path);
  // Any failed open or short write aborts, because every later step reads these files.
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
    std::abort();
}

// Packed blue-green-red rows as a binary PPM.
QByteArray Ppm(const std::vector<uint8_t>& bgr, int width, int height)
{
  // The header for width 3 and height 2 is "P6\n3 2\n255\n", so head is 11 and the pixels start at
  // byte 11.
  QByteArray out = QByteArray("P6\n") + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
  const qsizetype head = out.size();
  out.resize(head + qsizetype(bgr.size()));
  char* p = out.data() + head;
  // Each triple is reversed, stored blue, green, red becoming red, green, blue; the rows must be
  // packed with no padding, width * height * 3 bytes in all.
  for (size_t i = 0; i < bgr.size(); i += 3) {
    p[i] = char(bgr[i + 2]);
    p[i + 1] = char(bgr[i + 1]);
    p[i + 2] = char(bgr[i]);
  }
  return out;
}

// A format whose encoder or decoder is not found, or whose encoder fails, keeps an empty Sample
// and gets no benchmarks.
void MakeSamples()
{
  TFixture& fx = Fixture();
  const QString ppm = fx.Dir.filePath("photo.ppm");
  WriteFile(ppm, Ppm(fx.Pixels, kWidth, kHeight));
  for (TFormat& f : Formats()) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(f.Encoder)).isEmpty() ||
        QStandardPaths::findExecutable(QString::fromLatin1(f.Decoder)).isEmpty()) {
      std::fprintf(stderr, "%s: %s or %s missing, skipped\n", f.Name, f.Encoder, f.Decoder);
      continue;
    }
    // "ppm" picks the file written just above; any other value picks the fixture's JPEG.
    const QString in = QString::fromLatin1(f.Input) == QLatin1String("ppm") ? ppm : fx.Path;
    const QString out = fx.Dir.filePath(QStringLiteral("photo.") + QString::fromLatin1(f.Extension));
    std::fprintf(stderr, "making the %s sample...\n", f.Name);
    if (Run(QString::fromLatin1(f.Encoder), Substitute(f.EncodeArgs, in, out)))
      f.Sample = out;
  }
}

void OurDecode(benchmark::State& state, const TFormat* f)
{
  TFixture& fx = Fixture();
  for (auto _ : state) {
    TLxCodecImage image;
    // Each iteration opens a new image, so reading the file's header is timed as the tool's run
    // includes it; a width other than kWidth counts as a failure rather than being timed.
    if (!image.OpenFile(f->Sample) || image.Width() != kWidth || !image.Decode(fx.Target.data(), kWidth * 3))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(fx.Target.data());
  }
}

void ToolDecode(benchmark::State& state, const TFormat* f)
{
  const QString out = Fixture().Dir.filePath(QStringLiteral("tool-out"));
  // The whole process is timed: start-up, decoding and writing the output file.
  for (auto _ : state)
    if (!Run(QString::fromLatin1(f->Decoder), Substitute(f->DecodeArgs, f->Sample, out)))
      state.SkipWithError("tool failed");
}

// ---- halvora-cli convert HEIC -> JPEG at 12 megapixels ----

constexpr int kConvertWidth = 4000, kConvertHeight = 3000;
QString gConvertHeic;
std::vector<uint8_t> gConvertPixels;

void MakeConvertSample()
{
  TFixture& fx = Fixture();
  gConvertPixels.resize(size_t(kConvertWidth) * kConvertHeight * 3);
  // Crops the top-left 4000 x 3000 from the fixture row by row; source rows lie kWidth * 3 bytes
  // apart, so this needs kWidth >= 4000 and kHeight >= 3000.
  for (int y = 0; y < kConvertHeight; ++y)
    std::copy_n(fx.Pixels.data() + size_t(y) * kWidth * 3, size_t(kConvertWidth) * 3,
                gConvertPixels.data() + size_t(y) * kConvertWidth * 3);
  TLxEncoderParams params;
  params.JpegQuality = 90;
  QByteArray jpeg;
  if (!LxEncodeImage("image/jpeg", gConvertPixels.data(), kConvertWidth * 3, kConvertWidth, kConvertHeight, params, jpeg))
    std::abort();
  const QString source = fx.Dir.filePath("phone.jpg");
  WriteFile(source, jpeg);
  const QString heic = fx.Dir.filePath("phone.heic");
  // The same heif-enc quality as the 24-megapixel Heic sample; gConvertHeic stays empty unless
  // this succeeds.
  if (!QStandardPaths::findExecutable("heif-enc").isEmpty() && Run("heif-enc", {"-q", "50", "-o", heic, source}))
    gConvertHeic = heic;
}

void CliConvert(benchmark::State& state)
{
  const QString out = Fixture().Dir.filePath("converted");
  // --overwrite lets every iteration write the same output path; one job keeps the comparison to
  // one decode and one encode.
  for (auto _ : state)
    if (!Run(QStringLiteral(HALVORA_CLI_PATH),
             {"convert", "-f", "jpeg", "-q", "80", "--overwrite", "--jobs", "1", "-o", out, gConvertHeic}))
      state.SkipWithError("halvora-cli failed");
}

void ToolConvertDecode(benchmark::State& state)
{
  const QString out = Fixture().Dir.filePath("phone.y4m");
  for (auto _ : state)
    if (!Run("heif-convert", {"--quiet", gConvertHeic, out}))
      state.SkipWithError("heif-convert failed");
}

void BareConvertEncode(benchmark::State& state)
{
  // The row pointers are built once, outside the loop, so only the encoding is timed.
  const std::vector<JSAMPROW> rows = BgrRows(gConvertPixels.data(), kConvertWidth, kConvertHeight);
  for (auto _ : state)
    EncodeBgrRows(rows, kConvertWidth, kConvertHeight);
}

void Configure(benchmark::internal::Benchmark* b)
{
  // Five single-iteration repetitions in wall time, since the tools' work is done in other
  // processes; the "min" statistic is the fastest repetition, which main reads.
  b->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  Fixture();
  // The samples must exist before registration, because only formats with a Sample are registered
  // below.
  MakeSamples();
  MakeConvertSample();
  for (const TFormat& f : Formats()) {
    if (f.Sample.isEmpty())
      continue;
    benchmark::RegisterBenchmark((std::string("Decode") + f.Name).c_str(), OurDecode, &f)->Apply(Configure);
    benchmark::RegisterBenchmark((std::string("Tool") + f.Name).c_str(), ToolDecode, &f)->Apply(Configure);
  }
  if (!gConvertHeic.isEmpty()) {
    benchmark::RegisterBenchmark("CliConvertHeicToJpeg", CliConvert)->Apply(Configure);
    benchmark::RegisterBenchmark("ToolHeicDecode12", ToolConvertDecode)->Apply(Configure);
    benchmark::RegisterBenchmark("BareJpegEncode12", BareConvertEncode)->Apply(Configure);
  }
  TBenchReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const TFormat& f : Formats())
    if (!f.Sample.isEmpty()) {
      const std::string ours = std::string("Decode") + f.Name, tool = std::string("Tool") + f.Name;
      const double a = reporter.Times(ours, "min").Real, b = reporter.Times(tool, "min").Real;
      // A ratio is printed only when both times are positive; for example 110 ms against 100 ms
      // gives 1.100, "ok", and 111 ms gives 1.110, "OVER".
      if (a > 0 && b > 0)
        std::printf("%s / %s = %.3f wall (fastest) (target <= 1.10) %s\n", ours.c_str(), tool.c_str(), a / b,
                    a / b <= 1.10 ? "ok" : "OVER");
    }
  if (!gConvertHeic.isEmpty()) {
    const double cli = reporter.Times("CliConvertHeicToJpeg", "min").Real;
    // The CLI is measured against the sum: a 200 ms decode plus a 150 ms encode gives 350 ms, and
    // a 400 ms convert then gives 1.143, within 1.20.
    const double sum = reporter.Times("ToolHeicDecode12", "min").Real + reporter.Times("BareJpegEncode12", "min").Real;
    if (cli > 0 && sum > 0)
      std::printf("CliConvertHeicToJpeg / (ToolHeicDecode12 + BareJpegEncode12) = %.3f wall (fastest) (target <= 1.20) %s\n",
                  cli / sum, cli / sum <= 1.20 ? "ok" : "OVER");
  }
  benchmark::Shutdown();
  return 0;
}
