// The text tool's live preview: every mouse move while a caption is drawn or resized stretches
// the text bitmap to the rectangle and blends it into the image. Measured for a large caption
// (a 3000 x 1000 rectangle on a 24-megapixel photograph) against a plain copy of the same
// rectangle's bytes, which every preview costs anyway (the area under the last blend is
// restored from the working copy). The ratio is printed after the runs.
#include "tools/geometry/LxTextRender.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int PhotoW = 6000;
constexpr int PhotoH = 4000;
const TRect Caption(1500, 1500, 4500, 2500);

std::map<std::string, double>& Seconds()
{
  static std::map<std::string, double> S;
  return S;
}

struct TPictures
{
  TPictures()
  {
    Image.SetFormat(LxPixelFormat24, TRect(0, 0, PhotoW, PhotoH));
    Copy.SetFormat(LxPixelFormat24, TRect(0, 0, PhotoW, PhotoH));
    for (int Y = 0; Y < PhotoH; ++Y)
      for (int X = 0; X < PhotoW * 3; ++X)
        Image.PixelPtr(0, Y)[X] = static_cast<uint8_t>((X * 7 + Y * 13) & 0xFF);
    Copy.CopyFrom(Image);
    LxRenderTextBitmap({QStringLiteral("Grüße aus Ялта")}, LxCaptionFont(LxDefaultCaptionFont(), 72, 0), Text);
  }
  TLxPixelBuffer Image, Copy, Text;
};

TPictures& Pictures()
{
  static TPictures P;
  return P;
}

void BM_PreviewStep(benchmark::State& State)
{
  TPictures& P = Pictures();
  TLxCaptionBlend Blend;
  Blend.Rect = Caption;
  Blend.Color = 0xFFFFFF;
  TLxPixelBuffer Stretched;
  int Grow = 0;
  const auto Start = std::chrono::steady_clock::now();
  for (auto _ : State) {
    // A slightly different rectangle each step, as a drag gives.
    Blend.Rect.Right = Caption.Right - (Grow++ & 7);
    P.Image.CopyRect(Caption.Left, Caption.Top, Caption, P.Copy);
    LxStretchTextBitmap(P.Text, Blend.Rect.Width(), Blend.Rect.Height(), Stretched);
    LxBlendCaption(P.Image, Stretched, Blend);
    benchmark::DoNotOptimize(P.Image.FBits);
  }
  if (State.iterations() > 0)
    Seconds()["preview"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count() / double(State.iterations());
}
BENCHMARK(BM_PreviewStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CopyOfRectangle(benchmark::State& State)
{
  TPictures& P = Pictures();
  const auto Start = std::chrono::steady_clock::now();
  for (auto _ : State) {
    P.Image.CopyRect(Caption.Left, Caption.Top, Caption, P.Copy);
    benchmark::DoNotOptimize(P.Image.FBits);
  }
  if (State.iterations() > 0)
    Seconds()["copy"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count() / double(State.iterations());
}
BENCHMARK(BM_CopyOfRectangle)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication Toolkit(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& S = Seconds();
  if (S.count("preview") && S.count("copy") && S["copy"] > 0)
    std::printf("\nText preview step on a %d x %d caption: %.2f ms = %.1f x a plain copy of its bytes (%.3f ms)\n",
                Caption.Width(), Caption.Height(), S["preview"] * 1e3, S["preview"] / S["copy"], S["copy"] * 1e3);
  return 0;
}
