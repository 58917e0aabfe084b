// Geometry and resampling of a 6000 x 4000 photograph, each printed as a ratio to references
// measured in the same run: a plain copy of the image's bytes and, when it is installed,
// OpenCV's resize on the same pixels.

#include "kernels/LxLTBitmap.h"
#include "kernels/PageMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifdef HALVORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kSmallWidth = 1183;
constexpr int kSmallHeight = 888;

// Mean seconds per iteration of every benchmark that ran so far, by reference name: wall
// time, and processor time of all threads together (the work done, which a busy machine
// distorts far less than the wall time of a multi-threaded kernel).
std::map<std::string, double>& Means()
{
  static std::map<std::string, double> m;
  return m;
}

std::map<std::string, double>& CpuMeans()
{
  static std::map<std::string, double> m;
  return m;
}

double ProcessSeconds()
{
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A photograph-like image: smooth gradients with some texture, so nothing is trivially uniform.
void FillPhoto(TLxPixels& P)
{
  for (int y = 0; y < P.FHeight; ++y) {
    uint8_t* row = P.PixelPtr(0, y);
    for (int x = 0; x < P.FWidth; ++x) {
      row[3 * x + 0] = uint8_t((x / 23 + y / 17) * 3);
      row[3 * x + 1] = uint8_t((x * y) >> 12);
      row[3 * x + 2] = uint8_t(x / 24 ^ (y & 31));
    }
  }
}

TLxLTBitmap& Photo()
{
  static TLxLTBitmap b;
  if (!b.GetPixels()) {
    b.SetSize(kWidth, kHeight);
    FillPhoto(*b.GetPixels());
  }
  return b;
}

TLxLTBitmap& SmallPhoto()
{
  static TLxLTBitmap b;
  if (!b.GetPixels()) {
    b.SetSize(kSmallWidth, kSmallHeight);
    FillPhoto(*b.GetPixels());
  }
  return b;
}

// Runs Body once per iteration with the wall time recorded, then reports ratios.
template <class F>
void Timed(benchmark::State& State, const char* Name, F Body, std::initializer_list<const char*> References)
{
  double total = 0;
  double cpuTotal = 0;
  int64_t n = 0;
  for (auto _ : State) {
    const double c0 = ProcessSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    Body();
    const auto t1 = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    State.SetIterationTime(s);
    total += s;
    cpuTotal += ProcessSeconds() - c0;
    ++n;
  }
  if (n == 0)
    return;
  const double mean = total / double(n);
  const double cpuMean = cpuTotal / double(n);
  Means()[Name] = mean;
  CpuMeans()[Name] = cpuMean;
  for (const char* r : References) {
    auto it = Means().find(r);
    if (it != Means().end() && it->second > 0)
      State.counters[std::string("x_") + r] = mean / it->second;
    auto ct = CpuMeans().find(r);
    if (ct != CpuMeans().end() && ct->second > 0)
      State.counters[std::string("cpu_x_") + r] = cpuMean / ct->second;
  }
}

// ---- references -------------------------------------------------------------------------

void BM_CopyBytes(benchmark::State& State)
{
  const TLxPixels& p = *Photo().GetPixels();
  const size_t size = size_t(p.FStride) * size_t(p.FHeight);
  static std::vector<uint8_t> dest(size, 1);  // touched once, so no page faults are timed
  Timed(State, "copy", [&] {
    std::memcpy(dest.data(), p.FBits, size);
    benchmark::DoNotOptimize(dest.data());
  }, {});
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(size));
}
BENCHMARK(BM_CopyBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The least any operation that builds a new image pays: fresh zero-filled pages from the
// page allocator, the bytes copied in, the old pages returned.
void BM_CopyToFreshMemory(benchmark::State& State)
{
  const TLxPixels& p = *Photo().GetPixels();
  const size_t size = size_t(p.FStride) * size_t(p.FHeight);
  Timed(State, "fresh_copy", [&] {
    void* dest = LxAllocPages(size);
    std::memcpy(dest, p.FBits, size);
    benchmark::DoNotOptimize(dest);
    LxFreePages(dest, size);
  }, {"copy"});
}
BENCHMARK(BM_CopyToFreshMemory)->UseManualTime()->Unit(benchmark::kMillisecond);

#ifdef HALVORA_HAVE_OPENCV
cv::Mat& PhotoMat()
{
  static cv::Mat m;
  if (m.empty()) {
    const TLxPixels& p = *Photo().GetPixels();
    m = cv::Mat(p.FHeight, p.FWidth, CV_8UC3, p.FBits, size_t(p.FStride));
  }
  return m;
}

cv::Mat& SmallMat()
{
  static cv::Mat m;
  if (m.empty()) {
    const TLxPixels& p = *SmallPhoto().GetPixels();
    m = cv::Mat(p.FHeight, p.FWidth, CV_8UC3, p.FBits, size_t(p.FStride));
  }
  return m;
}

void BM_OpenCvLanczosDown(benchmark::State& State)
{
  cv::Mat out;
  Timed(State, "cv_lanczos_down", [&] {
    cv::resize(PhotoMat(), out, cv::Size(kSmallWidth, kSmallHeight), 0, 0, cv::INTER_LANCZOS4);
  }, {"copy"});
}
BENCHMARK(BM_OpenCvLanczosDown)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenCvLanczosUp(benchmark::State& State)
{
  cv::Mat out;
  Timed(State, "cv_lanczos_up", [&] {
    cv::resize(SmallMat(), out, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_LANCZOS4);
  }, {"copy"});
}
BENCHMARK(BM_OpenCvLanczosUp)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenCvNearestDown(benchmark::State& State)
{
  cv::Mat out;
  Timed(State, "cv_nearest_down", [&] {
    cv::resize(PhotoMat(), out, cv::Size(kSmallWidth, kSmallHeight), 0, 0, cv::INTER_NEAREST);
  }, {"copy"});
}
BENCHMARK(BM_OpenCvNearestDown)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenCvRotate(benchmark::State& State)
{
  cv::Mat out;
  Timed(State, "cv_rotate", [&] { cv::rotate(PhotoMat(), out, cv::ROTATE_90_CLOCKWISE); }, {"copy"});
}
BENCHMARK(BM_OpenCvRotate)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

// ---- geometry: each operation builds its replacement image, as in the program ------------

void BM_Geometry(benchmark::State& State, bool (TLxLTBitmap::*Op)(), const char* Name)
{
  std::unique_ptr<TLxLTBitmap> b = Photo().Clone();
  (b.get()->*Op)();  // once untimed: the first large mappings of a process are the slowest
  Timed(State, Name, [&] { (b.get()->*Op)(); }, {"copy", "fresh_copy", "cv_rotate"});
}
BENCHMARK_CAPTURE(BM_Geometry, RotateLeft, &TLxLTBitmap::RotateLeft, "rotate_left")
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Geometry, RotateRight, &TLxLTBitmap::RotateRight, "rotate_right")
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Geometry, MirrorHorizontal, &TLxLTBitmap::MirrorHorizontal, "mirror")
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Geometry, FlipVertical, &TLxLTBitmap::FlipVertical, "flip")
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- resampling into a ready destination ----------------------------------------------------

void ResampleInto(TLxPixelBuffer& Dest, int W, int H, const TLxLTBitmap& Source, bool Draft)
{
  if (Dest.FWidth != W || Dest.FHeight != H)
    Dest.SetFormat(LxPixelFormat24, TRect(0, 0, W, H));
  TLanczosResampler lanczos;
  TQuickDraftResampler draft;
  const TPixelResampler& r = Draft ? static_cast<const TPixelResampler&>(draft) : lanczos;
  Resample(Dest, Dest.GetBounds(), Dest.GetBounds(), r, Source.GetBoundsRect(), *Source.GetPixels());
}

void BM_LanczosDown(benchmark::State& State)
{
  TLxPixelBuffer d;
  ResampleInto(d, kSmallWidth, kSmallHeight, Photo(), false);
  Timed(State, "lanczos_down", [&] { ResampleInto(d, kSmallWidth, kSmallHeight, Photo(), false); },
        {"copy", "cv_lanczos_down"});
}
BENCHMARK(BM_LanczosDown)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LanczosUp(benchmark::State& State)
{
  TLxPixelBuffer d;
  ResampleInto(d, kWidth, kHeight, SmallPhoto(), false);
  Timed(State, "lanczos_up", [&] { ResampleInto(d, kWidth, kHeight, SmallPhoto(), false); },
        {"copy", "cv_lanczos_up"});
}
BENCHMARK(BM_LanczosUp)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DraftDown(benchmark::State& State)
{
  TLxPixelBuffer d;
  ResampleInto(d, kSmallWidth, kSmallHeight, Photo(), true);
  Timed(State, "draft_down", [&] { ResampleInto(d, kSmallWidth, kSmallHeight, Photo(), true); },
        {"copy", "cv_nearest_down"});
}
BENCHMARK(BM_DraftDown)->UseManualTime()->Unit(benchmark::kMillisecond);


}  // namespace

BENCHMARK_MAIN();
