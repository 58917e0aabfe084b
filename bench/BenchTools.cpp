// The Lighting tool in the editor on a 24-megapixel photograph (6000 x 4000):
// - Apply on the reduced preview (what every slider move costs), against a plain copy of the
//   reduced image's bytes;
// - Lighten (draft reduction, engines filled, first preview);
// - Finishing at full size (reduction undone, the engine's full-size computation, the commit
//   of one undo step), against the engine's full-size computation alone.
// The ratios are printed after the runs.
// The Local contrast tool's preview Apply on the same reduced copy, per slider move.
// The Adjustment tool's live preview on the same photograph's reduced copy: from a changed
// strength to changed pixels (the idle pass that recomputes, the histogram included), per type.
#include "bench/BenchProgram.h"
#include "foundation/LxForms.h"
#include "app/LxMainForm.h"
#include "foundation/Progress.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsTool.h"
#include "platform/MessageBox.h"
#include "tools/geometry/LxResizeTool.h"
#include "tools/tone/LxAdjustmentTool.h"
#include "tools/tone/LxBrightness3Tool.h"
#include "tools/tone/LxLocalContrastTool.h"

#include <QApplication>
#include <QImage>
#include <QSlider>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int PhotoW = 6000;
constexpr int PhotoH = 4000;

std::map<std::string, double>& Seconds()
{
  static std::map<std::string, double> s;
  return s;
}

void Keep(benchmark::State& State, const char* Name, double Total)
{
  if (State.iterations() > 0)
    Seconds()[Name] = Total / static_cast<double>(State.iterations());
}

// A photograph-like picture: smooth light and shade, a dark region, noise.
QImage MakePhoto()
{
  QImage Image(PhotoW, PhotoH, QImage::Format_RGB888);
  std::mt19937 Rng(1);
  std::uniform_int_distribution<int> Noise(-12, 12);
  for (int Y = 0; Y < PhotoH; ++Y) {
    uchar* Line = Image.scanLine(Y);
    for (int X = 0; X < PhotoW; ++X) {
      const double Shade = 0.5 + 0.5 * std::sin(X * 0.0011) * std::cos(Y * 0.0017);
      const double Dark = (X > PhotoW / 3 && X < PhotoW / 2 && Y > PhotoH / 4) ? 0.25 : 1.0;
      for (int C = 0; C < 3; ++C)
        Line[3 * X + C] = static_cast<uchar>(std::clamp(static_cast<int>(Shade * Dark * (150 + 40 * C)) + Noise(Rng), 0, 255));
    }
  }
  return Image;
}

// The program's editor with the tool panel, the resize tool and Lighting, one photograph open.
class TProgram : public TBenchProgram
{
public:
  TProgram() : TBenchProgram(ResizeTool, AdjustmentTool, Brightness3Tool, LocalContrastTool)
  {
    Editor->SetActiveTool(Brightness3Tool);
    MainForm->resize(1200, 800);
    MainForm->show();
    const QString Path = Dir.filePath(QStringLiteral("photo.bmp"));
    MakePhoto().save(Path, "BMP");
    TLxDocument* Opened = nullptr;
    Editor->OpenDocument(Path, Opened, false);
    Document = qobject_cast<TLxGraphicsDocument*>(Opened);
    if (Document)
      Document->FCloseWithoutPrompt = true;
  }

  TLxGraphicsDocument* Document = nullptr;
};

// Made on first use, released before the toolkit goes.
std::unique_ptr<TProgram> GProgram;

TProgram& Program()
{
  if (!GProgram)
    GProgram = std::make_unique<TProgram>();
  return *GProgram;
}

void BM_PreviewApply(benchmark::State& State)
{
  TProgram& P = Program();
  TLxBrightness3Tool* Tool = Brightness3Tool;
  Tool->Lighten();
  if (!Tool->FActive || !Tool->FReduced) {
    State.SkipWithError("no reduced preview");
    return;
  }
  const TLxPixels* Reduced = Tool->FTargetPixels;
  int Target = 120;
  double Total = 0;
  for (auto _ : State) {
    // A slider move: the next idle pass re-applies.
    Tool->SetLightenTo(Target);
    Target = Target == 120 ? 140 : 120;
    const auto T0 = std::chrono::steady_clock::now();
    Tool->ApplyAndShow();
    Total += std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
  }
  State.counters["width"] = Reduced->FWidth;
  State.counters["height"] = Reduced->FHeight;
  Keep(State, "apply", Total);
  Tool->CancelChanges();
  benchmark::DoNotOptimize(P.Document);
}
BENCHMARK(BM_PreviewApply)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Local contrast likewise: three channels averaged and applied on the reduced copy.
void BM_LocalContrastPreviewApply(benchmark::State& State)
{
  TProgram& P = Program();
  TLxLocalContrastTool* Tool = LocalContrastTool;
  P.Editor->SetActiveTool(Tool);
  Tool->SetDefaults();
  Tool->Lighten();
  if (!Tool->FActive || !Tool->FReduced) {
    State.SkipWithError("no reduced preview");
    P.Editor->SetActiveTool(Brightness3Tool);
    return;
  }
  int Amount = 15;
  double Total = 0;
  std::vector<double> Times;
  for (auto _ : State) {
    Tool->SetLightenTo(Amount);
    Amount = Amount == 15 ? 30 : 15;
    const auto T0 = std::chrono::steady_clock::now();
    Tool->ApplyAndShow();
    const double T = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    Total += T;
    Times.push_back(T);
  }
  Keep(State, "contrast apply", Total);
  std::sort(Times.begin(), Times.end());
  Seconds()["contrast apply p95"] = Times.empty() ? 0.0 : Times[Times.size() * 95 / 100];
  Tool->CancelChanges();
  P.Editor->SetActiveTool(Brightness3Tool);
}
BENCHMARK(BM_LocalContrastPreviewApply)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CopyOfReducedImage(benchmark::State& State)
{
  const TLxPreviewReduction R = LxPreviewReduction(PhotoW, PhotoH);
  TLxPixelBuffer Source, Target;
  Source.SetFormat(LxPixelFormat24, TRect(0, 0, R.Width, R.Height));
  Target.SetFormat(LxPixelFormat24, TRect(0, 0, R.Width, R.Height));
  double Total = 0;
  for (auto _ : State) {
    const auto T0 = std::chrono::steady_clock::now();
    Target.CopyFrom(Source);
    Total += std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    benchmark::DoNotOptimize(Target.FBits);
  }
  Keep(State, "copy", Total);
}
BENCHMARK(BM_CopyOfReducedImage)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Lighten(benchmark::State& State)
{
  Program();
  TLxBrightness3Tool* Tool = Brightness3Tool;
  Tool->SetDefaults();
  double Total = 0;
  for (auto _ : State) {
    const auto T0 = std::chrono::steady_clock::now();
    Tool->Lighten();
    Total += std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    Tool->CancelChanges();
  }
  Keep(State, "lighten", Total);
}
BENCHMARK(BM_Lighten)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Finishing(benchmark::State& State)
{
  TProgram& P = Program();
  TLxBrightness3Tool* Tool = Brightness3Tool;
  Tool->SetDefaults();
  double Total = 0;
  for (auto _ : State) {
    Tool->Lighten();
    const auto T0 = std::chrono::steady_clock::now();
    Tool->Finishing();
    Total += std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    // Back to the photograph as it was, and no history left behind.
    P.Editor->Undo();
    P.Editor->ClearRedo();
  }
  Keep(State, "finishing", Total);
}
BENCHMARK(BM_Finishing)->Unit(benchmark::kMillisecond)->Iterations(3);

// The engine alone at full size with the same settings, into a buffer of its own.
void BM_EngineFullSize(benchmark::State& State)
{
  TProgram& P = Program();
  const TLxPixels* Source = P.Document ? P.Document->ImagePixels() : nullptr;
  if (!Source) {
    State.SkipWithError("no photograph");
    return;
  }
  TLxPixelBuffer Target;
  Target.SetFormat(LxPixelFormat24, Source->GetBounds());
  TLxBrightness3Compute Compute;
  Compute.FLightenTo = 127;
  Compute.SetPixels(Source, &Target);
  double Total = 0;
  for (auto _ : State) {
    const auto T0 = std::chrono::steady_clock::now();
    Compute.Prepare();
    Compute.Apply();
    Compute.FreeAverages();
    Total += std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
  }
  Keep(State, "engine", Total);
}
BENCHMARK(BM_EngineFullSize)->Unit(benchmark::kMillisecond)->Iterations(3);

const char* const AdjustmentTypes[4] = {"brightness", "contrast", "gamma", "saturation"};

void BM_AdjustmentPreview(benchmark::State& State)
{
  TProgram& P = Program();
  TLxAdjustmentTool* Tool = AdjustmentTool;
  const int Type = static_cast<int>(State.range(0));
  P.Editor->SetActiveTool(Tool);
  Tool->SetAdjustmentType(Type);
  Tool->SetAll(true);
  Tool->SetRed(10);
  Tool->Start();
  if (!Tool->FActive || !Tool->FReduced) {
    State.SkipWithError("no reduced preview");
    return;
  }
  const TLxPixels* Reduced = Tool->FTargetPixels;
  int Strength = 25;
  double Total = 0;
  std::vector<double> Times;
  for (auto _ : State) {
    // A track bar moved (green and blue follow red); the next idle pass recomputes.
    Tool->Frame->RedTrackBar->setValue(Strength);
    Strength = Strength == 25 ? -25 : 25;
    const auto T0 = std::chrono::steady_clock::now();
    Tool->UpdateControls();
    const double T = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    Total += T;
    Times.push_back(T);
  }
  State.counters["width"] = Reduced->FWidth;
  State.counters["height"] = Reduced->FHeight;
  const std::string Name = std::string("adjust ") + AdjustmentTypes[Type];
  Keep(State, Name.c_str(), Total);
  // The 95th percentile: on a machine shared with other work a single pass may be held up.
  std::sort(Times.begin(), Times.end());
  Seconds()[Name + " p95"] = Times.empty() ? 0.0 : Times[Times.size() * 95 / 100];
  Tool->CancelChanges();
  P.Editor->SetActiveTool(Brightness3Tool);
}
BENCHMARK(BM_AdjustmentPreview)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication Toolkit(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  GProgram.reset();
  auto& S = Seconds();
  std::printf("\nLighting tool on %d x %d:\n", PhotoW, PhotoH);
  if (S.count("apply") && S.count("copy") && S["copy"] > 0)
    std::printf("  preview Apply %.2f ms = %.1f x a plain copy of the reduced image (%.3f ms)\n", S["apply"] * 1e3,
                S["apply"] / S["copy"], S["copy"] * 1e3);
  if (S.count("contrast apply"))
    std::printf("  Local contrast preview Apply %.2f ms on average, 95%% within %.2f ms (goal: under 15 ms)\n",
                S["contrast apply"] * 1e3, S["contrast apply p95"] * 1e3);
  if (S.count("lighten"))
    std::printf("  Lighten (reduction, engines, first preview) %.1f ms\n", S["lighten"] * 1e3);
  if (S.count("finishing") && S.count("engine") && S["engine"] > 0)
    std::printf("  Finishing %.0f ms = %.2f x the engine's full-size computation (%.0f ms); the rest is the commit\n",
                S["finishing"] * 1e3, S["finishing"] / S["engine"], S["engine"] * 1e3);
  std::printf("Adjustment preview on the reduced copy, from a changed strength to changed pixels (goal: under 15 ms):\n");
  for (const char* Type : AdjustmentTypes) {
    const std::string Name = std::string("adjust ") + Type;
    if (S.count(Name))
      std::printf("  %-10s %.2f ms on average, 95%% within %.2f ms%s\n", Type, S[Name] * 1e3, S[Name + " p95"] * 1e3,
                  S[Name + " p95"] < 0.015 ? "" : "  (over 15 ms)");
  }
  return 0;
}
