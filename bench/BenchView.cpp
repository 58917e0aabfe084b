// Painting a 1920 x 1080 view of a 6000 x 4000 photograph at Best Fit, 1:2 and 1:1, each
// printed as a ratio to painting a 1920 x 1080 photograph at 1:1 in the same view, measured
// in the same run. Two levels: the whole repaint of the scrolling view (surface, bodies,
// copy to the window) and the picture kernel alone. The refresh of the reduced copies after
// a change is measured too, for information. The same repaints of an Adobe RGB photograph on
// an sRGB display (converted as painted) are printed as a ratio to the plain repaint, and so
// are scrolling (a strip of 64 device pixels at a time, across the picture and back, over
// parts shown before and over parts never shown yet) and changing the zoom.
// Besides, opening a 24-megapixel JPEG up to the first paint of the view at the fit zoom,
// against the bare libjpeg-turbo decode of the same file in the same run (target: within 1.3 x).

#include "bench/JpegReference.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsView.h"
#include "imaging/LxZoomPolicy.h"
#include "kernels/LxImagePyramid.h"
#include "kernels/LxLTBitmap.h"
#include "imaging/LxDisplayColour.h"
#include "imaging/LxViewControls.h"

#include <QApplication>

#include "bench/BenchReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;

// A photograph-like image: smooth gradients with some texture.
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

TLxLTBitmap& Photo(int W, int H)
{
  static std::map<std::pair<int, int>, std::unique_ptr<TLxLTBitmap>> photos;
  auto& b = photos[{W, H}];
  if (!b) {
    b = std::make_unique<TLxLTBitmap>();
    b->SetSize(W, H);
    FillPhoto(*b->GetPixels());
  }
  return *b;
}

struct TCase
{
  int Width, Height, Dev, Log;
};

// Reference first: a 1920 x 1080 photograph at 1:1 fills the view exactly.
const TCase kCases[] = {
  {1920, 1080, 1, 1},      // Reference
  {6000, 4000, 27, 100},   // BestFit: 1080 / 4000
  {6000, 4000, 1, 2},      // Half
  {6000, 4000, 1, 1},      // ActualSize
};
const char* const kNames[] = {"Reference", "BestFit", "Half", "ActualSize"};

// The scrolling view sized so that its client area is 1920 x 1080 whatever bars it needs,
// centred on the middle of the picture.
struct TViewSetup
{
  TLxScrollViewControl View;
  TLxBitmapViewObject* Picture = nullptr;

  explicit TViewSetup(const TCase& C, bool Managed = false)
  {
    Picture = new TLxBitmapViewObject(&Photo(C.Width, C.Height));
    if (Managed)
      Picture->SetColourProfile(LxRgbIccProfile(LxAdobeRgbPrimaries, 563.0 / 256.0));
    View.Objects().Add(Picture);
    View.MapMode().FDevExtX = View.MapMode().FDevExtY = C.Dev;
    View.MapMode().FLogExtX = View.MapMode().FLogExtY = C.Log;
    View.resize(kViewWidth, kViewHeight);
    View.show();
    View.UpdateScrollRange();
    View.resize(kViewWidth + (View.VertScrollBarShown() ? View.ScrollBarWidth() : 0),
                kViewHeight + (View.HorzScrollBarShown() ? View.ScrollBarHeight() : 0));
    View.CenterOn(QPoint(C.Width / 2, C.Height / 2));
    QApplication::processEvents();
    View.repaint();  // builds the reduced copies once
  }
};

void BM_Repaint(benchmark::State& State)
{
  const TCase& c = kCases[State.range(0)];
  TViewSetup setup(c);
  for (auto _ : State)
    setup.View.repaint();
  State.SetLabel(kNames[State.range(0)]);
}

// The repaint of an image with a wide-gamut profile: every painted pixel converted.
void BM_RepaintManaged(benchmark::State& State)
{
  const TCase& c = kCases[State.range(0)];
  TViewSetup setup(c);
  setup.Picture->SetColourProfile(LxRgbIccProfile(LxAdobeRgbPrimaries, 563.0 / 256.0));
  setup.View.repaint();  // makes the transform once
  for (auto _ : State)
    setup.View.repaint();
  State.SetLabel(kNames[State.range(0)]);
}

// Scrolling at 1:1 and at 1:2 by 64 device pixels at a time, across the picture and back:
// each step paints the exposed strip. Arguments: the case, managed colour (0 or 1), and
// whether every pass starts with nothing converted yet (1), as on a first look over a photo.
void BM_Scroll(benchmark::State& State)
{
  const TCase& c = kCases[State.range(0)];
  const bool managed = State.range(1) != 0;
  const bool unseen = State.range(2) != 0;
  TViewSetup setup(c, managed);
  int step = 64;
  // Parts shown before: one pass across and back first.
  for (int pass = 0; pass < 2 && !unseen; ++pass, step = -step)
    for (int dx = step, dy = 0; setup.View.ClampScroll(dx, dy), dx != 0; dx = step, dy = 0) {
      setup.View.ScrollBy(dx, 0);
      QApplication::processEvents();
    }
  for (auto _ : State) {
    int dx = step, dy = 0;
    setup.View.ClampScroll(dx, dy);
    if (dx == 0) {
      step = -step;
      dx = step;
      if (unseen) {
        State.PauseTiming();
        setup.Picture->DisplayCopy().Clear();
        State.ResumeTiming();
      }
    }
    setup.View.ScrollBy(dx, 0);
    QApplication::processEvents();
  }
  State.SetLabel(std::string(kNames[State.range(0)]) + (managed ? ", managed" : ", plain") +
                 (unseen ? ", parts not shown before" : ", parts shown before"));
}

// Changing the zoom between Best Fit and 1:3 of the 6000 x 4000 photograph: every paint is the
// first at its zoom.
void BM_ZoomChange(benchmark::State& State)
{
  const bool managed = State.range(0) != 0;
  TViewSetup setup(kCases[1], managed);
  bool fit = true;
  for (auto _ : State) {
    fit = !fit;
    TLxMapMode& m = setup.View.MapMode();
    m.FDevExtX = m.FDevExtY = fit ? 27 : 1;
    m.FLogExtX = m.FLogExtY = fit ? 100 : 3;
    setup.View.UpdateScrollRange();
    setup.View.CenterOn(QPoint(3000, 2000));
    setup.View.repaint();
  }
  State.SetLabel(managed ? "managed" : "plain");
}

// The picture kernel alone, into a 1920 x 1080 surface, the picture's middle in view.
void BM_Kernel(benchmark::State& State)
{
  const TCase& c = kCases[State.range(0)];
  TLxImagePyramid pyramid;
  pyramid.SetSource(*Photo(c.Width, c.Height).GetPixels());
  TLxPixelBuffer surface;
  surface.SetFormat(LxPixelFormat24, TRect(0, 0, kViewWidth, kViewHeight));
  TLxScaleMapping m;
  m.DevExtX = m.DevExtY = c.Dev;
  m.LogExtX = m.LogExtY = c.Log;
  const TRect full = pyramid.DeviceRect(m);
  m.DevOrgX = std::min(0, (kViewWidth - full.Width()) / 2);
  m.DevOrgY = std::min(0, (kViewHeight - full.Height()) / 2);
  const TRect view(0, 0, kViewWidth, kViewHeight);
  pyramid.Paint(surface, view, m);
  for (auto _ : State) {
    pyramid.Paint(surface, view, m);
    benchmark::DoNotOptimize(surface.FBits);
  }
  State.SetLabel(kNames[State.range(0)]);
}

// Best Fit without the copy kept at the zoom: what the first paint after a zoom change costs.
void BM_KernelFirstPaint(benchmark::State& State)
{
  const TCase& c = kCases[1];
  TLxImagePyramid pyramid;
  pyramid.SetUseZoomCache(false);
  pyramid.SetSource(*Photo(c.Width, c.Height).GetPixels());
  TLxPixelBuffer surface;
  surface.SetFormat(LxPixelFormat24, TRect(0, 0, kViewWidth, kViewHeight));
  TLxScaleMapping m;
  m.DevExtX = m.DevExtY = c.Dev;
  m.LogExtX = m.LogExtY = c.Log;
  m.DevOrgX = (kViewWidth - pyramid.DeviceRect(m).Width()) / 2;
  const TRect view(0, 0, kViewWidth, kViewHeight);
  pyramid.Paint(surface, view, m);
  for (auto _ : State) {
    pyramid.Paint(surface, view, m);
    benchmark::DoNotOptimize(surface.FBits);
  }
  State.SetLabel("BestFit, reduced on every paint");
}

// Best Fit repaint after a change: the whole image (a tool's full preview) or one rectangle.
void BM_RefreshAfterChange(benchmark::State& State)
{
  TViewSetup setup(kCases[1]);
  const TRect changed = State.range(0) ? TRect(2000, 1500, 2512, 2012) : TRect(0, 0, 6000, 4000);
  for (auto _ : State) {
    setup.Picture->Changed(changed);
    setup.View.repaint();
  }
  State.SetLabel(State.range(0) ? "512x512 changed" : "whole image changed");
}

// The program's road from the file to pixels on the screen: the document reads the JPEG, a
// view of 1920 x 1080 shows it at the zoom that fits, and paints once.
void BM_OpenToFirstPaint(benchmark::State& State)
{
  JpegReference::TFixture& fx = JpegReference::Fixture();
  TLxGraphicsFormats formats;
  // The view watches the document: it goes first.
  std::unique_ptr<TLxGraphicsDocument> doc;
  std::unique_ptr<TLxGraphicsView> view;
  for (auto _ : State) {
    State.PauseTiming();  // closing the previous picture is not part of opening this one
    view.reset();
    doc.reset();
    State.ResumeTiming();
    doc = std::make_unique<TLxGraphicsDocument>();
    int32_t format = 0;
    if (!formats.Load(doc.get(), fx.Path, format)) {
      State.SkipWithError("open failed");
      break;
    }
    view = std::make_unique<TLxGraphicsView>(doc.get());
    view->resize(kViewWidth, kViewHeight);
    view->DocumentView()->ImageChanged();
    view->DocumentView()->SetVisible(true);
    const TRect image = doc->ImageRect();
    view->SetZoom(LxFitZoom(kViewWidth, kViewHeight, image.Width(), image.Height()));
    view->show();
    view->repaint();
  }
  State.SetLabel("24 MP JPEG, fit zoom");
}

void BM_BareDecode(benchmark::State& State)
{
  JpegReference::BareDecode(State);
}

void Configure(benchmark::internal::Benchmark* B)
{
  B->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BM_Repaint)->DenseRange(0, 3)->Apply(Configure);
BENCHMARK(BM_RepaintManaged)->DenseRange(0, 3)->Apply(Configure);
BENCHMARK(BM_Scroll)->ArgsProduct({{2, 3}, {0, 1}, {0, 1}})->Apply(Configure);
BENCHMARK(BM_ZoomChange)->DenseRange(0, 1)->Apply(Configure);
BENCHMARK(BM_Kernel)->DenseRange(0, 3)->Apply(Configure);
BENCHMARK(BM_KernelFirstPaint)->Apply(Configure);
BENCHMARK(BM_RefreshAfterChange)->DenseRange(0, 1)->Apply(Configure);
BENCHMARK(BM_BareDecode)->Apply(Configure);
BENCHMARK(BM_OpenToFirstPaint)->Apply(Configure);

}  // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TBenchReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Wall time is what a user sees; the processor time of all threads together is the work
  // done, which a busy machine distorts far less.
  for (const char* kind : {"BM_Repaint", "BM_Kernel"}) {
    const TBenchTimes refTimes = reporter.Times(std::string(kind) + "/0", "min");
    const double ref = refTimes.Real;
    const double refCpu = refTimes.Cpu;
    for (int i = 1; i < 4; ++i) {
      const TBenchTimes times = reporter.Times(std::string(kind) + "/" + std::to_string(i), "min");
      const double t = times.Real;
      const double c = times.Cpu;
      if (ref > 0 && t > 0 && refCpu > 0 && c > 0)
        std::printf("%s %s / 1920x1080 at 1:1 = %.2f wall (fastest), %.2f cpu (target <= 2.00) %s\n", kind, kNames[i],
                    t / ref, c / refCpu, std::min(t / ref, c / refCpu) <= 2.0 ? "ok" : "OVER");
    }
  }
  for (int i = 0; i < 4; ++i) {
    const TBenchTimes plain = reporter.Times("BM_Repaint/" + std::to_string(i), "min");
    const TBenchTimes managed = reporter.Times("BM_RepaintManaged/" + std::to_string(i), "min");
    if (plain.Real > 0 && plain.Cpu > 0)
      std::printf("BM_RepaintManaged %s / BM_Repaint %s = %.2f wall (fastest), %.2f cpu (target <= 1.30) %s\n",
                  kNames[i], kNames[i], managed.Real / plain.Real, managed.Cpu / plain.Cpu,
                  std::min(managed.Real / plain.Real, managed.Cpu / plain.Cpu) <= 1.3 ? "ok" : "OVER");
  }
  for (int i = 2; i < 4; ++i)
    for (int unseen = 0; unseen < 2; ++unseen) {
      const std::string args = std::to_string(i) + "/";
      const std::string tail = "/" + std::to_string(unseen);
      const TBenchTimes plain = reporter.Times("BM_Scroll/" + args + "0" + tail, "min");
      const TBenchTimes managed = reporter.Times("BM_Scroll/" + args + "1" + tail, "min");
      if (plain.Real > 0 && plain.Cpu > 0)
        std::printf("BM_Scroll %s managed / plain%s = %.2f wall (fastest), %.2f cpu%s\n", kNames[i],
                    unseen ? " (parts not shown before)" : "", managed.Real / plain.Real, managed.Cpu / plain.Cpu,
                    unseen ? "" : std::min(managed.Real / plain.Real, managed.Cpu / plain.Cpu) <= 1.3
                                    ? " (target <= 1.30) ok"
                                    : " (target <= 1.30) OVER");
    }
  {
    const TBenchTimes plain = reporter.Times("BM_ZoomChange/0", "min");
    const TBenchTimes managed = reporter.Times("BM_ZoomChange/1", "min");
    if (plain.Real > 0 && plain.Cpu > 0)
      std::printf("BM_ZoomChange managed / plain = %.2f wall (fastest), %.2f cpu (first paint at a new zoom)\n",
                  managed.Real / plain.Real, managed.Cpu / plain.Cpu);
  }
  {
    const double ref = reporter.Times("BM_Kernel/0", "min").Real;
    const double first = reporter.Times("BM_KernelFirstPaint", "min").Real;
    if (ref > 0 && first > 0)
      std::printf("BM_KernelFirstPaint BestFit / 1920x1080 at 1:1 = %.2f wall (first paint after a zoom change)\n",
                  first / ref);
  }
  {
    const TBenchTimes open = reporter.Times("BM_OpenToFirstPaint", "min");
    const TBenchTimes decode = reporter.Times("BM_BareDecode", "min");
    if (open.Real > 0 && decode.Real > 0 && decode.Cpu > 0)
      std::printf("BM_OpenToFirstPaint / bare decode = %.2f wall (fastest), %.2f cpu (target <= 1.30) %s\n",
                  open.Real / decode.Real, open.Cpu / decode.Cpu,
                  std::min(open.Real / decode.Real, open.Cpu / decode.Cpu) <= 1.3 ? "ok" : "OVER");
  }
  benchmark::Shutdown();
  return 0;
}
