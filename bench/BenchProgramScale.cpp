// Very large photographs through the program: a generated 100-megapixel (12,000 x 8,000) and a
// 150-megapixel (15,000 x 10,000) JPEG are opened in the graphics editor (offscreen), every tool
// previews with a few slider values and is applied, each step is undone and redone, and the
// photograph is saved. For each stage: its time and its peak resident memory as a multiple of
// the image's own bytes (W x H x 3), beside halvora-cli's peak for the same job on the same file.
// Targets: preview under 15 ms per slider move; Lighting 4.5 x, Local contrast 5 x, noise
// reduction 3.5 x, Free rotation 5 x, every other stage 5 x.
//
//   BenchProgramScale [--small]
//
// --small runs 24 megapixels (6,000 x 4,000) instead, for a quick look. Each size runs in a
// process of its own. A stage's peak is the largest resident size while it runs: the high-water
// mark is reset (/proc/self/clear_refs) after the memory the previous stage released was given
// back to the system, so it counts what the program holds (image, original, working copy, the
// compressed history) plus what the stage itself takes. Noise reduction has no slider preview:
// its Start filters the full image, and that time is shown in the preview column. A figure
// above its target is marked with '!'. Google Benchmark's own arguments are ignored.
#include "bench/BenchProgram.h"
#include "bench/PeakMemory.h"
#include "app/LxMainForm.h"
#include "foundation/LxForms.h"
#include "foundation/Progress.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsTool.h"
#include "kernels/PageMemory.h"
#include "platform/MessageBox.h"
#include "tools/geometry/LxCrop2PlusTool.h"
#include "tools/geometry/LxResizeTool.h"
#include "tools/geometry/LxRotateTool.h"
#include "tools/geometry/LxRotation3Tool.h"
#include "tools/tone/LxAdjustmentTool.h"
#include "tools/tone/LxBilateralSmoothingTool.h"
#include "tools/tone/LxBrightness3Tool.h"
#include "tools/tone/LxLocalContrastTool.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSlider>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include <malloc.h>
#include <sys/resource.h>

using namespace PeakMemory;

namespace {

constexpr long double Pi = 3.1415926535897932385L;

long StatusKb(const char* Field)
{
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f)
    return 0;
  char line[256];
  long kb = 0;
  const size_t n = std::strlen(Field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, Field, n) == 0 && line[n] == ':') {
      kb = std::atol(line + n + 1);
      break;
    }
  std::fclose(f);
  return kb;
}

// Released memory back to the system, then the high-water mark from here.
void ResetPeak()
{
  LxTrimPages();
  malloc_trim(0);
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// Processor time of every thread of the process, in seconds.
double ProcessCpu()
{
  struct rusage u = {};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double Now()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One measured stage: milliseconds and peak kilobytes.
struct TMeasure
{
  double Ms = -1;
  long PeakKb = 0;
};

TMeasure Measure(const std::function<bool()>& Stage)
{
  ResetPeak();
  const double t0 = Now();
  const bool ok = Stage();
  TMeasure m;
  m.Ms = ok ? (Now() - t0) * 1e3 : -1;
  m.PeakKb = StatusKb("VmHWM");
  return m;
}

// The program as start-up builds it, with every tool that edits pixels.
class TProgram : public TBenchProgram
{
public:
  TProgram()
    : TBenchProgram(RotateTool, ResizeTool, Crop2PlusTool, Rotation3Tool, AdjustmentTool, Brightness3Tool,
                    BilateralSmoothingTool, LocalContrastTool)
  {
    for (int I = 0; I < App->ComponentCount(); ++I)
      if (auto* Tool = dynamic_cast<TLxGraphicsTool*>(App->Components(I)))
        Tool->AfterConstruction();
    for (int I = 0; I < App->ComponentCount(); ++I)
      if (auto* Client = dynamic_cast<ILxApplicationClient*>(App->Components(I)))
        Client->Register();
    Editor->SetActiveTool(Brightness3Tool);
    MainForm->resize(1600, 1000);
    MainForm->show();
  }
  void Idle()
  {
    bool Done = true;
    App->DoIdle(nullptr, Done);
  }
};

// A tool as the benchmark drives it: Begin (the preview set up, not timed), Move (one slider
// move, timed; none for a tool without a preview), Apply (timed, the undo step made).
struct TToolRun
{
  const char* Key;
  std::function<bool()> Begin;
  std::function<bool(int Move)> Move;
  std::function<bool()> Apply;
};

// "--run FILE [TOOL]": the program's figures on FILE (every tool, or the one keyed TOOL), one
// line per stage on standard output:
// key previewAvgMs previewMaxMs applyMs applyPeakKb undoMs undoPeakKb redoMs redoPeakKb
// startPeakKb historyKb startMs previewCpuMs.
int Run(const QString& File, const char* Only)
{
  TProgram P;
  TLxGraphicsEditor* Editor = P.Editor;
  TLxGraphicsDocument* Doc = nullptr;
  const TMeasure Open = Measure([&] {
    TLxDocument* Opened = nullptr;
    if (!Editor->OpenDocument(File, Opened, false))
      return false;
    Doc = qobject_cast<TLxGraphicsDocument*>(Opened);
    P.Idle();
    return Doc != nullptr;
  });
  if (!Doc)
    return 3;
  Doc->FCloseWithoutPrompt = true;
  std::printf("open %.1f %ld\n", Open.Ms, Open.PeakKb);
  std::fflush(stdout);
  const int W = Doc->ImageRect().Width();
  const int H = Doc->ImageRect().Height();

  const auto B3 = [&P](TLxB3Tool* Tool, const char* Key, int Low, int High) {
    return TToolRun{
        Key,
        [&P, Tool] {
          P.Editor->SetActiveTool(Tool);
          Tool->SetDefaults();
          Tool->Lighten();
          return Tool->FActive;
        },
        [Tool, Low, High](int Move) {
          Tool->SetLightenTo(Move % 2 ? Low : High);
          Tool->ApplyAndShow();
          return Tool->FActive;
        },
        [Tool] {
          Tool->Finishing();
          return !Tool->FActive;
        }};
  };
  const std::vector<TToolRun> Tools = {
      B3(Brightness3Tool, "lighting", 110, 140),
      B3(LocalContrastTool, "local-contrast", 15, 30),
      {"adjustment",
       [&P] {
         P.Editor->SetActiveTool(AdjustmentTool);
         AdjustmentTool->SetAdjustmentType(1);
         AdjustmentTool->SetAll(true);
         AdjustmentTool->SetRed(10);
         AdjustmentTool->Start();
         return AdjustmentTool->FActive;
       },
       [](int Move) {
         AdjustmentTool->Frame->RedTrackBar->setValue(Move % 2 ? 20 : -20);
         AdjustmentTool->UpdateControls();
         return true;
       },
       [] {
         AdjustmentTool->Finishing();
         return true;
       }},
      {"noise-reduction",
       [&P] {
         P.Editor->SetActiveTool(BilateralSmoothingTool);
         BilateralSmoothingTool->SetMethod(NoiseMethodNormal);
         return true;
       },
       nullptr,
       [] {
         // No preview: Start filters the full image, Ok keeps it.
         if (!BilateralSmoothingTool->Start())
           return false;
         BilateralSmoothingTool->Ok();
         return true;
       }},
      {"free-rotation",
       [&P] {
         P.Editor->SetActiveTool(Rotation3Tool);
         P.Idle();
         return Rotation3Tool->RotateByAngle(3.7L * Pi / 180);
       },
       [](int Move) { return Rotation3Tool->RotateByAngle((Move % 2 ? 0.4L : -0.4L) * Pi / 180); },
       [] {
         Rotation3Tool->Finishing();
         return !Rotation3Tool->Rotating();
       }},
      {"resize",
       [&P] {
         P.Editor->SetActiveTool(ResizeTool);
         P.Idle();
         return true;
       },
       nullptr,
       [W] {
         ResizeTool->SetNewWidth(W / 2);
         return ResizeTool->Execute();
       }},
      {"crop",
       [&P] {
         P.Editor->SetActiveTool(Crop2PlusTool);
         P.Idle();
         return true;
       },
       nullptr,
       [W, H] {
         const int CH = W * 9 / 16;
         Crop2PlusTool->SetCropRect(TRect(0, (H - CH) / 2, W, (H - CH) / 2 + CH));
         return Crop2PlusTool->Perform();
       }},
      {"rotate-right", [] { return true; }, nullptr, [] { return RotateTool->Perform(RotateOperationRight); }},
      {"mirror", [] { return true; }, nullptr, [] { return RotateTool->Perform(RotateOperationHorizontal); }},
  };

  for (const TToolRun& T : Tools) {
    if (Only && std::strcmp(Only, T.Key) != 0)
      continue;
    double Sum = 0, Max = 0, Cpu = 0;
    int Moves = 0;
    // A preview on the reduced copy holds the reduction as a step until the tool finishes.
    const int Before = Doc->History()->Position();
    bool Ok = false;
    const TMeasure Begin = Measure([&] { return Ok = T.Begin(); });
    if (Ok && T.Move)
      for (int I = 0; I < 8 && Ok; ++I) {
        const double t0 = Now();
        const double c0 = ProcessCpu();
        Ok = T.Move(I);
        const double Ms = (Now() - t0) * 1e3;
        Cpu += (ProcessCpu() - c0) * 1e3;
        Sum += Ms;
        Max = std::max(Max, Ms);
        ++Moves;
      }
    const TMeasure Apply = Measure([&] { return Ok && T.Apply() && Doc->History()->Position() == Before + 1; });
    // What the new step holds, compressed: part of the peak and of what stays afterwards.
    const TLxHistoryStore& Store = Doc->History()->Store();
    const long HistoryKb = long((Store.ResidentBytes() + Store.SpilledBytes()) / 1024);
    TMeasure Undo, Redo;
    if (Apply.Ms >= 0) {
      Undo = Measure([&] {
        Editor->Undo();
        P.Idle();
        return Doc->History()->Position() == Before;
      });
      Redo = Measure([&] {
        Editor->Redo();
        P.Idle();
        return Doc->History()->Position() == Before + 1;
      });
      // The next tool starts from the photograph as opened.
      Editor->Undo();
      Editor->ClearRedo();
    }
    if (!T.Move && std::strcmp(T.Key, "noise-reduction") == 0) {
      Sum = Apply.Ms;
      Max = Apply.Ms;
      Moves = 1;
    }
    std::printf("%s %.2f %.2f %.1f %ld %.1f %ld %.1f %ld %ld %ld %.1f %.2f\n", T.Key, Moves ? Sum / Moves : -1.0,
                Moves ? Max : -1.0, Apply.Ms, Apply.PeakKb, Undo.Ms, Undo.PeakKb, Redo.Ms, Redo.PeakKb, Begin.PeakKb,
                HistoryKb, Begin.Ms, Moves ? Cpu / Moves : -1.0);
    std::fflush(stdout);
  }
  const QString Out = P.Dir.filePath(QStringLiteral("saved.jpg"));
  const TMeasure Save = Measure([&] { return Doc->SaveToFile(Out, LxGraphicsFormatJpeg); });
  std::printf("save %.1f %ld\n", Save.Ms, Save.PeakKb);
  for (const QString& M : P.Messages)
    std::printf("message %s\n", qPrintable(QString(M).replace(QLatin1Char('\n'), QLatin1Char(' '))));
  std::fflush(stdout);
  return 0;
}

struct TLine
{
  double PreviewAvg = -1, PreviewMax = -1, ApplyMs = -1, UndoMs = -1, RedoMs = -1;
  long ApplyKb = 0, UndoKb = 0, RedoKb = 0, StartKb = 0, HistoryKb = 0;
  double StartMs = -1, PreviewCpu = -1;
};

struct TJob
{
  const char* Key;
  const char* Label;
  double Target;
  std::vector<std::string> Cli;  // empty: no such command
};

const std::vector<TJob>& Jobs()
{
  static const std::vector<TJob> jobs = {
      {"lighting", "Lighting", 4.5, {"lighten"}},
      {"local-contrast", "Local contrast", 5.0, {"local-contrast", "--amount", "30", "--volume", "5"}},
      {"adjustment", "Adjustment", 5.0, {"adjust", "--contrast", "20"}},
      {"noise-reduction", "Noise reduction", 3.5, {"denoise"}},
      {"free-rotation", "Free rotation", 5.0, {"rotate", "--angle", "3.7"}},
      {"resize", "Resize to 50 %", 5.0, {"resize", "--percent", "50"}},
      {"crop", "Crop 16:9", 5.0, {"crop", "--ratio", "16:9"}},
      {"rotate-right", "Turn right", 5.0, {"rotate-right"}},
      {"mirror", "Mirror", 5.0, {"mirror"}},
  };
  return jobs;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc >= 4 && std::strcmp(argv[1], "--peak-of") == 0)
    return PeakOf(argc, argv);
  // The generated photograph alone, to run one stage by hand: --write WIDTH HEIGHT FILE.
  if (argc == 5 && std::strcmp(argv[1], "--write") == 0) {
    QCoreApplication Core(argc, argv);
    return WriteJpeg(QString::fromLocal8Bit(argv[4]), std::atoi(argv[2]), std::atoi(argv[3])) ? 0 : 2;
  }
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--run") == 0) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication Toolkit(argc, argv);
    return Run(QString::fromLocal8Bit(argv[2]), argc == 4 ? argv[3] : nullptr);
  }
  bool small = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--small") == 0)
      small = true;
    else if (std::strncmp(argv[i], "--benchmark_", 12) != 0) {
      std::fprintf(stderr, "usage: %s [--small]\n", argv[0]);
      return 2;
    }
  }
  QCoreApplication Core(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid())
    return 2;
  struct TSize
  {
    const char* Label;
    int Width, Height;
  };
  std::vector<TSize> sizes;
  if (small)
    sizes = {{"24 MP", 6000, 4000}};
  else
    sizes = {{"100 MP", 12000, 8000}, {"150 MP", 15000, 10000}};

  bool allWithin = true;
  const QString output = dir.filePath(QStringLiteral("out"));
  QDir().mkpath(output);
  for (const TSize& size : sizes) {
    const QString input = dir.filePath(QStringLiteral("in%1x%2.jpg").arg(size.Width).arg(size.Height));
    if (!WriteJpeg(input, size.Width, size.Height))
      return 2;
    malloc_trim(0);
    // The program in a process of its own: its peaks are its own.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--run"), input});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
      std::printf("%s: the program's run failed (exit %d)\n", size.Label, child.exitCode());
      allWithin = false;
      continue;
    }
    std::map<std::string, TLine> lines;
    std::vector<std::string> messages;
    for (const QByteArray& raw : child.readAllStandardOutput().split('\n')) {
      const QList<QByteArray> f = raw.trimmed().split(' ');
      if (f.isEmpty() || f[0].isEmpty())
        continue;
      const std::string key = f[0].toStdString();
      if (key == "message") {
        messages.push_back(raw.mid(8).toStdString());
        continue;
      }
      TLine l;
      if (f.size() == 3) {
        l.ApplyMs = f[1].toDouble();
        l.ApplyKb = f[2].toLong();
      } else if (f.size() == 13) {
        l.PreviewAvg = f[1].toDouble();
        l.PreviewMax = f[2].toDouble();
        l.ApplyMs = f[3].toDouble();
        l.ApplyKb = f[4].toLong();
        l.UndoMs = f[5].toDouble();
        l.UndoKb = f[6].toLong();
        l.RedoMs = f[7].toDouble();
        l.RedoKb = f[8].toLong();
        l.StartKb = f[9].toLong();
        l.HistoryKb = f[10].toLong();
        l.StartMs = f[11].toDouble();
        l.PreviewCpu = f[12].toDouble();
      }
      lines[key] = l;
    }
    const double imageKb = double(size.Width) * size.Height * 3 / 1024.0;
    const auto X = [imageKb](long kb) { return double(kb) / imageKb; };
    std::printf("\n%s (%d x %d, image %.0f MB) in the program; peaks as multiples of the image\n", size.Label,
                size.Width, size.Height, imageKb / 1024.0);
    const TLine& open = lines["open"];
    const TLine& save = lines["save"];
    std::printf("  open %.0f ms, peak %.2f x;  save as JPEG %.0f ms, peak %.2f x\n", open.ApplyMs, X(open.ApplyKb),
                save.ApplyMs, X(save.ApplyKb));
    std::printf("  %-16s %6s %15s %25s %15s %7s %15s %15s %7s\n", "tool", "target", "start ms    x",
                "preview ms avg/max (cpu)", "apply ms    x", "step x", "undo ms     x", "redo ms     x", "cli x");
    for (const TJob& job : Jobs()) {
      const TLine& l = lines[job.Key];
      std::vector<std::string> args = {HALVORA_CLI_PATH};
      args.insert(args.end(), job.Cli.begin(), job.Cli.end());
      for (const char* a : {"--quiet", "--overwrite", "--jobs", "1", "--output"})
        args.push_back(a);
      args.push_back(output.toStdString());
      args.push_back(input.toStdString());
      const long cliKb = MeasuredPeak(dir, args);
      const double worst = std::max({X(l.StartKb), X(l.ApplyKb), X(l.UndoKb), X(l.RedoKb)});
      const bool memoryOk = l.ApplyMs >= 0 && worst <= job.Target;
      const bool previewOk = l.PreviewMax < 0 || l.PreviewMax < 15 || std::strcmp(job.Key, "noise-reduction") == 0;
      allWithin = allWithin && memoryOk && previewOk;
      char preview[48] = "-";
      if (l.PreviewAvg >= 0)
        std::snprintf(preview, sizeof preview, "%.1f/%.1f (%.1f)%c", l.PreviewAvg, l.PreviewMax, l.PreviewCpu,
                      previewOk ? ' ' : '!');
      std::printf("  %-16s %5.1fx %8.0f %5.2f %25s %8.0f %5.2f%c %7.2f %8.0f %5.2f %8.0f %5.2f %7.2f\n", job.Label,
                  job.Target, l.StartMs, X(l.StartKb), preview, l.ApplyMs, X(l.ApplyKb), memoryOk ? ' ' : '!',
                  X(l.HistoryKb), l.UndoMs, X(l.UndoKb), l.RedoMs, X(l.RedoKb), cliKb ? X(cliKb) : -1.0);
      std::fflush(stdout);
    }
    for (const std::string& m : messages)
      std::printf("  message shown: %s\n", m.c_str());
    QFile::remove(input);
  }
  std::printf("\n%s\n", allWithin ? "Every figure within its target."
                                    : "Marked with '!': above the target (or failed).");
  std::printf("Noise reduction has no slider preview: its preview column is Start, the full-size filter.\n");
  return 0;
}
