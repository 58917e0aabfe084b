// What the JPEG open/save benchmarks share: a generated 24-megapixel photo-like picture, the
// bare libjpeg-turbo decode and encode it is measured against, and the ratio report.
#pragma once

#include "platform/ImageCodecs.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "bench/BenchReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace JpegReference {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct TFixture
{
  std::vector<uint8_t> Pixels;  // packed blue-green-red rows
  QByteArray Jpeg;              // the same picture at quality 90
  QTemporaryDir Dir;
  QString Path;                 // Jpeg written to a file
  std::vector<uint8_t> Target;  // decode target of the bare decode
};

inline TFixture& Fixture()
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

// The reference of an open: libjpeg-turbo straight into blue-green-red rows.
inline void BareDecode(benchmark::State& state)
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

// Rows of packed blue-green-red pixels as libjpeg-turbo takes them.
inline std::vector<JSAMPROW> BgrRows(uint8_t* Pixels, int Width, int Height)
{
  std::vector<JSAMPROW> rows(static_cast<size_t>(Height));
  for (int y = 0; y < Height; ++y)
    rows[size_t(y)] = Pixels + size_t(y) * Width * 3;
  return rows;
}

// One bare libjpeg-turbo encode at quality 80 into memory.
inline void EncodeBgrRows(const std::vector<JSAMPROW>& Rows, int Width, int Height)
{
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = JDIMENSION(Width);
  info.image_height = JDIMENSION(Height);
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 80, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height)
    jpeg_write_scanlines(&info, const_cast<JSAMPROW*>(Rows.data()) + info.next_scanline,
                         info.image_height - info.next_scanline);
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  benchmark::DoNotOptimize(out);
  std::free(out);
}

// The reference of a save: libjpeg-turbo at quality 80 into memory.
inline void BareEncode(benchmark::State& state)
{
  TFixture& fx = Fixture();
  const std::vector<JSAMPROW> rows = BgrRows(fx.Pixels.data(), kWidth, kHeight);
  for (auto _ : state)
    EncodeBgrRows(rows, kWidth, kHeight);
}

// The fastest of several repetitions is the best estimate of the cost on a machine that
// others share; the median CPU time is printed beside it. With ProcessTime, work on other
// threads of the process counts too.
inline void ConfigureRuns(benchmark::internal::Benchmark* b, bool ProcessTime)
{
  if (ProcessTime)
    b->MeasureProcessCPUTime();
  b->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.5)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// "A / B = wall (fastest), cpu (median)" of two runs of the reporter, against a limit on the
// wall ratio.
inline void PrintRatio(const TBenchReporter& Reporter, const char* A, const char* B, double Limit)
{
  const double ra = Reporter.Times(A, "min").Real, rb = Reporter.Times(B, "min").Real;
  const double ca = Reporter.Times(A, "median").Cpu, cb = Reporter.Times(B, "median").Cpu;
  if (ra <= 0 || rb <= 0 || ca <= 0 || cb <= 0)
    return;
  std::printf("%s / %s = %.3f wall (fastest), %.3f cpu (median) (target <= %.2f) %s\n", A, B, ra / rb, ca / cb, Limit,
              ra / rb <= Limit ? "ok" : "OVER");
}

}  // namespace JpegReference
