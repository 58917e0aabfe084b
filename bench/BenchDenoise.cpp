// Noise reduction and colour adjustment at full size (a 6000 x 4000, 24-megapixel image),
// with their references measured in the same run: OpenCV's bilateral filter with a 7-pixel
// window on the same image and thread count when it is installed, and a plain copy of the
// image's bytes. Each vector path the processor has (up to what HALVORA_CPU allows) is
// measured in the same run; the ratios are printed after the runs.

#include "kernels/BilateralSmoothing.h"
#include "kernels/LxAdjustmentCompute.h"
#include "kernels/LxBitmap.h"
#include "kernels/LxCpuFeatures.h"

#include "bench/BenchPaths.h"
#include "bench/BenchReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>


#ifdef _OPENMP
#include <omp.h>
#endif

#ifdef HALVORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// A photograph-like 24-bit image: smooth light and shade, a dark region, noise.
struct Photo
{
  int W = 6000, H = 4000, Stride = 0;
  std::vector<uint8_t> Bytes;
  Photo()
  {
    Stride = ((24 * W + 31) / 32) * 4;
    Bytes.assign(static_cast<size_t>(Stride) * H, 0);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 5.0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double shade = 0.5 + 0.5 * std::sin(x * 0.0011) * std::cos(y * 0.0017);
        const double dark = (x > W / 3 && x < W / 2 && y > H / 4) ? 0.25 : 1.0;
        uint8_t* p = Bytes.data() + static_cast<size_t>(y) * Stride + 3 * x;
        for (int c = 0; c < 3; ++c) {
          const int v = static_cast<int>(shade * dark * (150 + 40 * c) + noise(rng));
          p[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
      }
  }
  TLxPixels Pixels()
  {
    TLxPixels p;
    InitPixels(p, TRect(0, 0, W, H), Bytes.data(), LxPixelFormat24, Stride);
    return p;
  }
};

Photo& SharedPhoto()
{
  static Photo photo;
  return photo;
}

struct Output
{
  std::vector<uint8_t> Bytes;
  TLxPixels Pixels;
  explicit Output(Photo& P) : Bytes(P.Bytes.size())
  {
    InitPixels(Pixels, TRect(0, 0, P.W, P.H), Bytes.data(), LxPixelFormat24, P.Stride);
  }
};

Output& SharedOutput()
{
  static Output out(SharedPhoto());
  return out;
}

int ThreadCount()
{
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

TBilateralSmoothing& SharedEngine()
{
  static TBilateralSmoothing engine;
  return engine;
}

// ---------------------------------------------------------------------------------------
// Noise reduction as the tool runs it: the engine sized for the image (its grids are taken,
// not touched), (the estimate,) the filter at sigma 10 from the image's bytes into a pixel
// buffer. Arg 1 runs the estimate as the automatic methods do.
void BM_Denoise(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  Output& out = SharedOutput();
  TBilateralSmoothing& e = SharedEngine();
  const bool estimate = State.range(0) != 0;
  double sigma = 0.0;
  const TLxPixels source = photo.Pixels();
  auto run = [&] {
    e.SetSize(0, 0);
    e.SetSize(photo.W, photo.H);
    if (estimate)
      sigma = e.GetNoiseSigma(source);
    e.SmoothPixels(source, out.Pixels, 10.0);
    benchmark::DoNotOptimize(out.Bytes.data());
  };
  run();
  TBenchProcessCpu cpu(State);
  for (auto _ : State)
    run();
  if (estimate)
    State.counters["estimate"] = sigma;
}

// The same through the float grids: the image into the source grid, the filter, the result
// rounded back into a pixel buffer.
void BM_DenoiseThroughGrids(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  Output& out = SharedOutput();
  TBilateralSmoothing& e = SharedEngine();
  auto run = [&] {
    e.SetSize(photo.W, photo.H);
    e.FillSource(photo.Pixels());
    e.Smooth(10.0);
    e.StoreResult(out.Pixels);
    benchmark::DoNotOptimize(out.Bytes.data());
  };
  run();
  TBenchProcessCpu cpu(State);
  for (auto _ : State)
    run();
}

// The filter alone.
void BM_Smooth(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  TBilateralSmoothing& e = SharedEngine();
  e.SetSize(photo.W, photo.H);
  e.FillSource(photo.Pixels());
  e.Smooth(10.0);
  TBenchProcessCpu cpu(State);
  for (auto _ : State) {
    e.Smooth(10.0);
    benchmark::DoNotOptimize(e.ResultRow(0));
  }
}

// The bytes into the float grid and the result back, the two passes Denoise adds to Smooth.
void BM_FillSource(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  TBilateralSmoothing& e = SharedEngine();
  e.SetSize(photo.W, photo.H);
  e.FillSource(photo.Pixels());
  TBenchProcessCpu cpu(State);
  for (auto _ : State) {
    e.FillSource(photo.Pixels());
    benchmark::DoNotOptimize(e.SourceRow(0));
  }
}

void BM_StoreResult(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  Output& out = SharedOutput();
  TBilateralSmoothing& e = SharedEngine();
  e.SetSize(photo.W, photo.H);
  e.StoreResult(out.Pixels);
  TBenchProcessCpu cpu(State);
  for (auto _ : State) {
    e.StoreResult(out.Pixels);
    benchmark::DoNotOptimize(out.Bytes.data());
  }
}

#ifdef HALVORA_HAVE_OPENCV
// The same image through OpenCV's bilateral filter: 7-pixel window, colour sigma 10 and a
// spatial sigma large enough to make the window nearly flat.
void BM_OpenCVBilateral(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  cv::setNumThreads(ThreadCount());
  const cv::Mat img(photo.H, photo.W, CV_8UC3, photo.Bytes.data(), photo.Stride);
  static cv::Mat out;
  cv::bilateralFilter(img, out, 7, 10.0, 1000.0);
  TBenchProcessCpu cpu(State);
  for (auto _ : State) {
    cv::bilateralFilter(img, out, 7, 10.0, 1000.0);
    benchmark::DoNotOptimize(out.data);
  }
}
#endif

// ---------------------------------------------------------------------------------------
// Colour adjustment of the whole image into a work buffer, by type (the Arg): brightness,
// contrast (the means computed once, as a preview leaves them), gamma and saturation.
void BM_Adjust(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  Output& out = SharedOutput();
  TLxPixels src = photo.Pixels();
  TLxAdjustmentCompute c;
  c.FRed = 20;
  c.FGreen = -15;
  c.FBlue = 35;
  c.FAdjustmentType = static_cast<int32_t>(State.range(0));
  c.SetPixels(&src, &out.Pixels);
  c.Compute();
  TBenchProcessCpu cpu(State);
  for (auto _ : State) {
    c.Compute();
    benchmark::DoNotOptimize(out.Bytes.data());
  }
}

void BM_CopyImage(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  Output& out = SharedOutput();
  std::memcpy(out.Bytes.data(), photo.Bytes.data(), photo.Bytes.size());
  TBenchProcessCpu cpu(State);
  for (auto _ : State) {
    std::memcpy(out.Bytes.data(), photo.Bytes.data(), photo.Bytes.size());
    benchmark::DoNotOptimize(out.Bytes.data());
  }
}

}  // namespace

int main(int argc, char** argv)
{
  const std::vector<TBenchPath> paths = BenchPaths();
  for (const TBenchPath& p : paths) {
    RegisterOnPath("Denoise", p, BM_Denoise)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    RegisterOnPath("DenoiseWithEstimate", p, BM_Denoise)
      ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    RegisterOnPath("Smooth", p, BM_Smooth)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  }
  benchmark::RegisterBenchmark("DenoiseThroughGrids", BM_DenoiseThroughGrids)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  benchmark::RegisterBenchmark("FillSource", BM_FillSource)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("StoreResult", BM_StoreResult)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
#ifdef HALVORA_HAVE_OPENCV
  benchmark::RegisterBenchmark("OpenCVBilateral", BM_OpenCVBilateral)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif
  for (const TBenchPath& p : paths)
    for (int type = 0; type < 4; ++type)
      RegisterOnPath("Adjust", p, BM_Adjust)->Arg(type)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
  benchmark::RegisterBenchmark("CopyImage", BM_CopyImage)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

  benchmark::Initialize(&argc, argv);
  TBenchReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nRatios (widest path %s; %d threads)\n", LxCpuPathName(), ThreadCount());
  const char* types[] = {"brightness", "contrast", "gamma", "saturation"};
  for (const TBenchPath& p : paths) {
    const std::string at = std::string("@") + p.Name;
    const std::string on = std::string(" (") + p.Name + ")";
    reporter.PrintRatio(("Denoise / OpenCV bilateralFilter d=7" + on).c_str(), "Denoise" + at + "/0", "OpenCVBilateral");
    reporter.PrintRatio(("Denoise with estimate / OpenCV bilateralFilter" + on).c_str(),
                        "DenoiseWithEstimate" + at + "/1", "OpenCVBilateral");
    reporter.PrintRatio(("Smooth alone / OpenCV bilateralFilter" + on).c_str(), "Smooth" + at, "OpenCVBilateral");
    for (int type = 0; type < 4; ++type)
      reporter.PrintRatio((std::string("Adjust ") + types[type] + " / copy of the image" + on).c_str(),
                          "Adjust" + at + "/" + std::to_string(type), "CopyImage");
  }
  // Each narrower path against the widest.
  for (size_t i = 1; i < paths.size(); ++i) {
    const std::string at = std::string("@") + paths[i].Name, wide = std::string("@") + paths[0].Name;
    const std::string vs = std::string(" ") + paths[i].Name + " / " + paths[0].Name;
    reporter.PrintRatio(("Denoise" + vs).c_str(), "Denoise" + at + "/0", "Denoise" + wide + "/0");
    reporter.PrintRatio(("Smooth" + vs).c_str(), "Smooth" + at, "Smooth" + wide);
    for (int type = 0; type < 4; ++type)
      reporter.PrintRatio((std::string("Adjust ") + types[type] + vs).c_str(),
                          "Adjust" + at + "/" + std::to_string(type), "Adjust" + wide + "/" + std::to_string(type));
  }
  benchmark::Shutdown();
  return 0;
}
