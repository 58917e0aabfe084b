// Free rotation: Finishing (the Hermite filter) of a 24-megapixel photograph by 3.7 degrees
// against OpenCV's bicubic warpAffine of the same image on the same number of threads when
// it is installed, the preview (nearest pixel) of a one-megapixel copy, and the preview at
// full size of 2 to 24 megapixels, which shows where the tool keeps to the reduced copy. The
// ratios are printed after the runs. Finishing and the preview run on each vector path the
// processor has (up to what HALVORA_CPU allows), side by side.

#include "kernels/LxCpuFeatures.h"
#include "kernels/LxRotation3Compute.h"

#include "bench/BenchPaths.h"
#include "bench/BenchReporter.h"

#include <benchmark/benchmark.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>


#ifdef HALVORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr long double Pi = 3.1415926535897932385L;
constexpr long double Angle = 3.7L * Pi / 180.0L;

// A photograph-like 24-bit image: smooth light and shade, a dark region, noise.
struct Photo
{
  int W, H, Stride = 0;
  std::vector<uint8_t> Bytes;
  Photo(int AW, int AH) : W(AW), H(AH)
  {
    Stride = ((24 * W + 31) / 32) * 4;
    Bytes.assign(static_cast<size_t>(Stride) * H, 0);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double shade = 0.5 + 0.5 * std::sin(x * 0.0011 * 6000 / W) * std::cos(y * 0.0017 * 4000 / H);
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

Photo& FullPhoto()
{
  static Photo photo(6000, 4000);
  return photo;
}

// About one megapixel, as the tools' preview copies are.
Photo& PreviewPhoto()
{
  static Photo photo(1224, 816);
  return photo;
}

// The engine with its source taken and its output buffer ready (both untimed).
struct Rotation
{
  TLxRotation3Compute Engine;
  TLxPixelBuffer Out;
  explicit Rotation(Photo& P)
  {
    Engine.SetSource(P.Pixels());
    Engine.FAngle = Angle;
    int32_t w, h;
    Engine.OutputSize(w, h);
    Out.SetFormat(LxPixelFormat24, TRect(0, 0, w, h));
  }
};

void RunRotation(benchmark::State& State, Photo& P, int Filter)
{
  Rotation r(P);
  if (!r.Out.FBits) {
    State.SkipWithError("no memory");
    return;
  }
  r.Engine.Rotate(Filter, r.Out);  // pages mapped, threads started
  TBenchProcessCpu cpu(State);
  for (auto _ : State) {
    if (!r.Engine.Rotate(Filter, r.Out))
      State.SkipWithError("rotation refused");
    benchmark::DoNotOptimize(r.Out.FBits);
  }
  State.counters["threads"] = omp_get_max_threads();
}

void BM_Finishing(benchmark::State& State) { RunRotation(State, FullPhoto(), LxRotationFinishingFilter); }
void BM_Preview(benchmark::State& State) { RunRotation(State, PreviewPhoto(), LxRotationPreviewFilter); }

// The preview at full size of a 4:3 photograph of Arg megapixels (2^20 pixels each): where it
// stays within the preview goal the tool previews at full size.
void BM_PreviewFullSize(benchmark::State& State)
{
  const double pixels = static_cast<double>(State.range(0)) * 1048576.0;
  const int h = static_cast<int>(std::lround(std::sqrt(pixels * 3 / 4)));
  Photo photo(static_cast<int>(std::lround(pixels / h)), h);
  RunRotation(State, photo, LxRotationPreviewFilter);
}

#ifdef HALVORA_HAVE_OPENCV
// The same turn about the same centres into the same canvas, bicubic, white outside.
void BM_OpenCVWarpCubic(benchmark::State& State)
{
  Photo& p = FullPhoto();
  cv::setNumThreads(omp_get_max_threads());
  const cv::Mat src(p.H, p.W, CV_8UC3, p.Bytes.data(), static_cast<size_t>(p.Stride));
  Rotation r(p);
  const int w = r.Out.FWidth, h = r.Out.FHeight;
  const double c = std::cos(static_cast<double>(Angle)), s = std::sin(static_cast<double>(Angle));
  const double cx2 = (w - 1) / 2.0, cy2 = (h - 1) / 2.0, cx = (p.W - 1) / 2.0, cy = (p.H - 1) / 2.0;
  // Output to source, as the engine maps: s = R (u - c') + c.
  const cv::Mat map = (cv::Mat_<double>(2, 3) << c, -s, cx - c * cx2 + s * cy2, s, c, cy - s * cx2 - c * cy2);
  cv::Mat out(h, w, CV_8UC3);
  const auto run = [&] {
    cv::warpAffine(src, out, map, out.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                   cv::Scalar(255, 255, 255));
    benchmark::DoNotOptimize(out.data);
  };
  run();
  TBenchProcessCpu cpu(State);
  for (auto _ : State)
    run();
  State.counters["threads"] = cv::getNumThreads();
}
#endif

}  // namespace

int main(int argc, char** argv)
{
  const std::vector<TBenchPath> paths = BenchPaths();
  for (const TBenchPath& p : paths) {
    RegisterOnPath("Finishing", p, BM_Finishing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    RegisterOnPath("Preview", p, BM_Preview)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
  }
#ifdef HALVORA_HAVE_OPENCV
  benchmark::RegisterBenchmark("OpenCVWarpCubic", BM_OpenCVWarpCubic)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif
  benchmark::RegisterBenchmark("PreviewFullSize", BM_PreviewFullSize)
    ->Arg(2)->Arg(4)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

  benchmark::Initialize(&argc, argv);
  TBenchReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nRatios (widest path %s; %d threads)\n", LxCpuPathName(), omp_get_max_threads());
  for (const TBenchPath& p : paths) {
    const std::string at = std::string("@") + p.Name;
    reporter.PrintRatio(("Finishing 24 MP / OpenCV warpAffine cubic (" + std::string(p.Name) + ")").c_str(),
                        "Finishing" + at, "OpenCVWarpCubic");
    const double preview = reporter.Times("Preview" + at).Real;
    if (preview > 0)
      std::printf("  %-52s %8.2f ms (target below 15 ms)\n", ("Preview of 1 MP (" + std::string(p.Name) + ")").c_str(),
                  preview);
  }
  for (size_t i = 1; i < paths.size(); ++i) {
    const std::string vs = std::string(" ") + paths[i].Name + " / " + paths[0].Name;
    reporter.PrintRatio(("Finishing" + vs).c_str(), std::string("Finishing@") + paths[i].Name,
                        std::string("Finishing@") + paths[0].Name);
    reporter.PrintRatio(("Preview" + vs).c_str(), std::string("Preview@") + paths[i].Name,
                        std::string("Preview@") + paths[0].Name);
  }
  benchmark::Shutdown();
  return 0;
}
