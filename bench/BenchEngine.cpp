// Local-mean engine and the Lighting / Local contrast computations at full size
// (a 6000 x 4000 grid, a 24-megapixel image), with their references measured in the same
// run: a plain copy of the image's bytes, a plain hand-written two-pass box mean and, when
// it is installed, OpenCV. The ratios are printed after the runs.

#include "kernels/LxProgress.h"
#include "kernels/LxB3Compute.h"
#include "kernels/QuickAverage.h"

#include "bench/BenchReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef HALVORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int GridW = 6000;  // first index (image width)
constexpr int GridH = 4000;  // second index (image height)
const int Radii[] = {23, 47, 94, 188, 375, 1225};

// A photograph-like 24-bit image: smooth light and shade, a dark region, noise.
struct Photo
{
  int W = GridW, H = GridH, Stride = 0;
  std::vector<uint8_t> Bytes;
  Photo()
  {
    Stride = ((24 * W + 31) / 32) * 4;
    Bytes.assign(static_cast<size_t>(Stride) * H, 0);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double shade = 0.5 + 0.5 * std::sin(x * 0.0011) * std::cos(y * 0.0017);
        const double dark = (x > W / 3 && x < W / 2 && y > H / 4) ? 0.25 : 1.0;
        uint8_t* p = Bytes.data() + static_cast<size_t>(y) * Stride + 3 * x;
        for (int c = 0; c < 3; ++c) {
          const int v = static_cast<int>(shade * dark * (150 + 40 * c)) + noise(rng);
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

std::vector<float>& SharedSamples()
{
  static std::vector<float> samples = [] {
    std::vector<float> s(static_cast<size_t>(GridW) * GridH);
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> d(0, 255);
    for (float& v : s)
      v = static_cast<float>(d(rng));
    return s;
  }();
  return samples;
}

// ---------------------------------------------------------------------------------------
// One Average pass

void BM_EngineAverage(benchmark::State& State)
{
  static std::unique_ptr<TQuickAverage> engine;
  if (!engine) {
    engine = std::make_unique<TQuickAverage>(GridW, GridH, 127);
    const std::vector<float>& s = SharedSamples();
    for (int i = 0; i < GridW; ++i)
      std::memcpy(engine->SourceLine(i), s.data() + static_cast<size_t>(i) * GridH, GridH * sizeof(float));
  }
  const int r = static_cast<int>(State.range(0));
  // Steady state: the grids' pages are mapped by an untimed pass first; the cost of fresh
  // pages is measured on its own below.
  engine->Start(false);
  engine->Average(r);
  TBenchProcessCpu cpu(State);
  for (auto _ : State) {
    engine->Start(false);
    engine->Average(r);
    benchmark::DoNotOptimize(engine->GetAverage(0, 0));
  }
}

// The first pass of a new engine, whose intermediate and result grids are still unmapped:
// what one computation pays for fresh memory on top of the steady state.
void BM_EngineFirstPass(benchmark::State& State)
{
  const std::vector<float>& s = SharedSamples();
  const int r = static_cast<int>(State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    auto engine = std::make_unique<TQuickAverage>(GridW, GridH, 127);
    for (int i = 0; i < GridW; ++i)
      std::memcpy(engine->SourceLine(i), s.data() + static_cast<size_t>(i) * GridH, GridH * sizeof(float));
    State.ResumeTiming();
    engine->Start(false);
    engine->Average(r);
    benchmark::DoNotOptimize(engine->GetAverage(0, 0));
    State.PauseTiming();
    engine.reset();
    State.ResumeTiming();
  }
}

// The straightforward way: one thread, a running sum along each row, then one along each
// column, walking down the column.
void BM_PlainTwoPass(benchmark::State& State)
{
  const std::vector<float>& src = SharedSamples();
  static std::vector<float> temp(src.size()), out(src.size());
  const int r = static_cast<int>(State.range(0));
  for (auto _ : State) {
    for (int i = 0; i < GridW; ++i)
      QuickAverageDetail::BoxLine(src.data() + static_cast<size_t>(i) * GridH, 1,
                                  temp.data() + static_cast<size_t>(i) * GridH, 1, GridH, r);
    for (int j = 0; j < GridH; ++j)
      QuickAverageDetail::BoxLine(temp.data() + j, GridH, out.data() + j, GridH, GridW, r);
    benchmark::DoNotOptimize(out.data());
  }
}

#ifdef HALVORA_HAVE_OPENCV
void BM_OpenCVBoxFilter(benchmark::State& State)
{
  std::vector<float>& src = SharedSamples();
  const cv::Mat in(GridW, GridH, CV_32F, src.data());
  static cv::Mat out;
  const int r = static_cast<int>(State.range(0));
  // One untimed run first: what fresh pages cost is measured by AverageFirstPass.
  auto run = [&] {
    cv::boxFilter(in, out, -1, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  };
  run();
  TBenchProcessCpu cpu(State);
  for (auto _ : State)
    run();
}
#endif

// ---------------------------------------------------------------------------------------
// Whole computations at full size

// A meter that only counts, as the program's meter is stepped at full size.
struct CountingMeter : ILxProgress
{
  int64_t Steps = 0;
  void Reset(int) override {}
  void Step() override { ++Steps; }
};

void BM_Lighting(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  static Photo work;
  TLxPixels src = photo.Pixels();
  TLxPixels dst = work.Pixels();
  TLxBrightness3Compute c;
  c.FLightenTo = 127;
  c.FDiapason = {2, 6};
  c.SetPixels(&src, &dst);
  CountingMeter meter;
  if (State.range(0)) {
    c.SetProgress(&meter);
    c.FShowProgress = true;
  }
  // One untimed run first: what fresh pages cost is measured by AverageFirstPass.
  auto run = [&] {
    c.Prepare();
    c.Apply();
    benchmark::DoNotOptimize(work.Bytes.data());
  };
  run();
  TBenchProcessCpu cpu(State);
  for (auto _ : State)
    run();
}

void BM_LocalContrast(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  static Photo work;
  TLxPixels src = photo.Pixels();
  TLxPixels dst = work.Pixels();
  TLxLocalContrastCompute c;
  c.FLightenTo = 15;
  c.FVolume = 4;
  c.SetPixels(&src, &dst);
  // One untimed run first: what fresh pages cost is measured by AverageFirstPass.
  auto run = [&] {
    c.Prepare();
    c.Apply();
    benchmark::DoNotOptimize(work.Bytes.data());
  };
  run();
  TBenchProcessCpu cpu(State);
  for (auto _ : State)
    run();
}

// Apply alone after one Prepare, as a live preview repeats it: the engines keep their
// samples and their mapped grids.
template <class TCompute>
void ApplyOnly(benchmark::State& State, int32_t Setting)
{
  Photo& photo = SharedPhoto();
  static Photo work;
  TLxPixels src = photo.Pixels();
  TLxPixels dst = work.Pixels();
  TCompute c;
  c.FLightenTo = Setting;
  c.SetPixels(&src, &dst);
  c.Prepare();
  c.Apply();
  TBenchProcessCpu cpu(State);
  for (auto _ : State) {
    c.Apply();
    benchmark::DoNotOptimize(work.Bytes.data());
  }
}

void BM_LightingApply(benchmark::State& State)
{
  ApplyOnly<TLxBrightness3Compute>(State, 127);
}

void BM_LocalContrastApply(benchmark::State& State)
{
  ApplyOnly<TLxLocalContrastCompute>(State, 15);
}

void BM_CopyImage(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  static std::vector<uint8_t> copy(photo.Bytes.size());
  for (auto _ : State) {
    std::memcpy(copy.data(), photo.Bytes.data(), photo.Bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
}

#ifdef HALVORA_HAVE_OPENCV
// Lighting with OpenCV's parts: brightness as the max of the channels, the five box
// means folded by the same combination rule (in float), the gain, clipped.
void BM_OpenCVLighting(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  const cv::Mat img(photo.H, photo.W, CV_8UC3, photo.Bytes.data(), photo.Stride);
  static cv::Mat out;
  const float target = 127.0f;
  int32_t radii[16];
  const int n = TLxBrightness3Compute::LevelRadii(static_cast<int64_t>(photo.W) * photo.H, {2, 6}, radii, 16);
  // One untimed run first: what fresh pages cost is measured by AverageFirstPass.
  auto run = [&] {
    std::vector<cv::Mat> ch;
    cv::split(img, ch);
    cv::Mat bright8 = cv::max(cv::max(ch[0], ch[1]), ch[2]);
    cv::Mat bright;
    bright8.convertTo(bright, CV_32F);
    cv::Mat acc, m;
    for (int i = 0; i < n; ++i) {
      const int r = radii[i];
      cv::boxFilter(bright, m, -1, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
      if (i == 0) {
        acc = m.clone();
        continue;
      }
      cv::Mat above = acc > target;
      cv::Mat darker = acc > m;
      cv::Mat c = acc / target;
      cv::Mat blend = (1.0f - c).mul(acc) + c.mul(m);
      cv::Mat mn = cv::min(acc, m);
      mn.copyTo(acc, above);
      cv::Mat pull = ~above & darker;
      blend.copyTo(acc, pull);
    }
    cv::Mat d = cv::max(acc, 0.1f);
    cv::Mat gain = target / d;
    cv::Mat gain3;
    cv::merge(std::vector<cv::Mat>{gain, gain, gain}, gain3);
    cv::Mat img32;
    img.convertTo(img32, CV_32FC3);
    cv::Mat res = img32.mul(cv::max(gain3, 1.0f));
    res.convertTo(out, CV_8UC3);
    benchmark::DoNotOptimize(out.data);
  };
  run();
  TBenchProcessCpu cpu(State);
  for (auto _ : State)
    run();
}

// Local contrast with OpenCV's box means per channel and the same tone curve.
void BM_OpenCVLocalContrast(benchmark::State& State)
{
  Photo& photo = SharedPhoto();
  const cv::Mat img(photo.H, photo.W, CV_8UC3, photo.Bytes.data(), photo.Stride);
  static cv::Mat out(photo.H, photo.W, CV_8UC3);
  const int r = TLxLocalContrastCompute::VolumeRadius(static_cast<int64_t>(photo.W) * photo.H, 4);
  const double k = 15 / 50.0;
  // One untimed run first: what fresh pages cost is measured by AverageFirstPass.
  auto run = [&] {
    std::vector<cv::Mat> ch;
    cv::split(img, ch);
    for (int c = 0; c < 3; ++c) {
      cv::Mat f, m;
      ch[c].convertTo(f, CV_32F);
      cv::boxFilter(f, m, -1, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
#pragma omp parallel for
      for (int y = 0; y < photo.H; ++y) {
        const uint8_t* s = ch[c].ptr<uint8_t>(y);
        const float* mm = m.ptr<float>(y);
        uint8_t* o = out.ptr<uint8_t>(y);
        for (int x = 0; x < photo.W; ++x)
          o[3 * x + c] = static_cast<uint8_t>(TLxLocalContrastCompute::ToneCurve(s[x], mm[x], k));
      }
    }
    benchmark::DoNotOptimize(out.data);
  };
  run();
  TBenchProcessCpu cpu(State);
  for (auto _ : State)
    run();
}
#endif

}  // namespace

int main(int argc, char** argv)
{
  for (int r : Radii) {
    benchmark::RegisterBenchmark("Average", BM_EngineAverage)
      ->Arg(r)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
    benchmark::RegisterBenchmark("PlainTwoPass", BM_PlainTwoPass)
      ->Arg(r)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
#ifdef HALVORA_HAVE_OPENCV
    benchmark::RegisterBenchmark("OpenCVBoxFilter", BM_OpenCVBoxFilter)
      ->Arg(r)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif
  }
  benchmark::RegisterBenchmark("AverageFirstPass", BM_EngineFirstPass)
    ->Arg(Radii[0])->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  // Arg 0: without a meter; 1: with the meter stepped, as the full-size computation runs.
  benchmark::RegisterBenchmark("Lighting", BM_Lighting)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("LightingWithMeter", BM_Lighting)
    ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("LocalContrast", BM_LocalContrast)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("LightingApply", BM_LightingApply)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("LocalContrastApply", BM_LocalContrastApply)
    ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("CopyImage", BM_CopyImage)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
#ifdef HALVORA_HAVE_OPENCV
  benchmark::RegisterBenchmark("OpenCVLighting", BM_OpenCVLighting)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  benchmark::RegisterBenchmark("OpenCVLocalContrast", BM_OpenCVLocalContrast)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif

  benchmark::Initialize(&argc, argv);
  TBenchReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nRatios (engine path: %d; 0 auto, 1 portable, 2 AVX2, 3 AVX-512)\n",
              static_cast<int>(TQuickAverage::ActiveKernel()));
  const std::string first = "Average/" + std::to_string(Radii[0]);
  for (int r : Radii) {
    const std::string a = "Average/" + std::to_string(r);
    reporter.PrintRatio(("Average r" + std::to_string(r) + " / Average r23").c_str(), a, first);
    reporter.PrintRatio(("Average r" + std::to_string(r) + " / plain two-pass").c_str(), a,
                        "PlainTwoPass/" + std::to_string(r));
    reporter.PrintRatio(("Average r" + std::to_string(r) + " / OpenCV boxFilter").c_str(), a,
                        "OpenCVBoxFilter/" + std::to_string(r));
  }
  reporter.PrintRatio("first pass of a new engine / Average r23", "AverageFirstPass/" + std::to_string(Radii[0]), first);
  reporter.PrintRatio("Lighting / copy of the image", "Lighting/0", "CopyImage");
  reporter.PrintRatio("Lighting / OpenCV pipeline", "Lighting/0", "OpenCVLighting");
  reporter.PrintRatio("Lighting with the meter / without", "LightingWithMeter/1", "Lighting/0");
  reporter.PrintRatio("Lighting Apply alone / Lighting", "LightingApply", "Lighting/0");
  reporter.PrintRatio("Local contrast Apply alone / Local contrast", "LocalContrastApply", "LocalContrast");
  reporter.PrintRatio("Local contrast / copy of the image", "LocalContrast", "CopyImage");
  reporter.PrintRatio("Local contrast / OpenCV pipeline", "LocalContrast", "OpenCVLocalContrast");
  benchmark::Shutdown();
  return 0;
}
