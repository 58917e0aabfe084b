#include "cli/LxBatchRun.h"

#include "cli/LxBatch.h"
#include "cli/LxBatchFeeder.h"
#include "cli/LxBatchFiles.h"
#include "cli/LxBatchImage.h"
#include "kernels/LxProgress.h"
#include "kernels/QuickAverage.h"
#include "platform/ColourProfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <omp.h>
#include <sched.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------
// Memory and steps of one file

int64_t LxBatchMemoryEstimate(const TLxBatchOptions& Options, int Width, int Height, int64_t FileSize)
{
  // A chain needs what its largest step needs, one step after another.
  if (!Options.Steps.empty()) {
    int64_t most = 0;
    for (const TLxBatchOptions& step : Options.Steps)
      most = std::max(most, LxBatchMemoryEstimate(step, Width, Height, FileSize));
    return most;
  }
  const int64_t pixels = int64_t(Width) * Height;
  const int64_t image = PixelStride(24, Width) * Height;
  // The compressed data (read, kept by the JPEG object), the image, an encoded result and
  // the JPEG object's own decode when it compares pixels on saving.
  int64_t bytes = 3 * FileSize + 3 * image;
  switch (Options.Command) {
    case TLxBatchCommand::Lighten:
      bytes += image + 5 * pixels;  // working copy; one engine of byte samples and a float result
      break;
    case TLxBatchCommand::LocalContrast:
      // Working copy; three engines of byte samples and one float grid of means at a time
      // (an image too tall for byte samples: float samples and a first pass's grid each).
      bytes += image + (Height <= kQuickAverageMaxByteCols ? 7 : 28) * pixels;
      break;
    case TLxBatchCommand::Denoise:
      bytes += image;  // the working copy the filter reads; it writes into the image
      break;
    case TLxBatchCommand::Resize: {
      int nw = 0, nh = 0;
      LxResizeTarget(Options, Width, Height, nw, nh);
      const int64_t resized = PixelStride(24, nw) * nh;
      bytes += 3 * std::max<int64_t>(resized, 0);  // new image, its encode, the resampler's rows
      break;
    }
    case TLxBatchCommand::Rotate: {
      // The untouched copy, the turned image at most (W + H)^2 / 2 pixels with its marks of
      // outside pixels, and its copy into the image.
      const int64_t turned = (int64_t(Width) + Height) * (int64_t(Width) + Height) / 2;
      bytes += image + 7 * turned;
      break;
    }
    default:
      bytes += image;  // the replacement image
      break;
  }
  return bytes;
}

int64_t LxBatchProgressSteps(const TLxBatchOptions& Options, int Width, int Height)
{
  if (!Options.Steps.empty()) {
    int64_t sum = 0;
    for (const TLxBatchOptions& step : Options.Steps) sum += LxBatchProgressSteps(step, Width, Height);
    return sum;
  }
  // Prepare and Apply step once per column, every averaging pass once per row and column.
  if (Options.Command == TLxBatchCommand::Lighten) {
    int32_t radii[16];
    const int levels = TLxBrightness3Compute::LevelRadii(int64_t(Width) * Height, Options.Levels, radii, 16);
    return 2 * int64_t(Width) + int64_t(levels) * (int64_t(Width) + Height);
  }
  if (Options.Command == TLxBatchCommand::LocalContrast)
    return 2 * int64_t(Width) + 3 * (int64_t(Width) + Height);
  // Saturation steps once per row; the tables are too quick to report.
  if (Options.Command == TLxBatchCommand::Adjust && Options.AdjustmentType == int32_t(TLxAdjustmentType::Saturation))
    return Height;
  if (Options.Command == TLxBatchCommand::Denoise) return Height;  // the filter steps once per row
  return 0;
}

// ---------------------------------------------------------------------------------------
// The machine

namespace {

QString MegaBytes(int64_t bytes)
{
  return QString::number((bytes + (1 << 20) - 1) >> 20);
}


// A number alone in a small file (cgroup limits); -1 when absent or not a number ("max").
int64_t ReadNumberFile(const char* path)
{
  QFile file(QString::fromLatin1(path));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  bool ok = false;
  const qint64 v = file.read(64).trimmed().toLongLong(&ok);
  return ok && v >= 0 ? v : -1;
}

}  // namespace

int64_t LxAvailableMemory()
{
  int64_t available = -1;
  QFile meminfo(QStringLiteral("/proc/meminfo"));
  if (meminfo.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> lines = meminfo.readAll().split('\n');
    for (const QByteArray& line : lines)
      if (line.startsWith("MemAvailable:")) {
        bool ok = false;
        const qint64 kb = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
        if (ok && kb > 0) available = kb * 1024;
      }
  }
  if (available < 0) {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    available = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : int64_t(1) << 30;
  }
  // A container's own limit can be far below what the machine has free.
  const int64_t limit = ReadNumberFile("/sys/fs/cgroup/memory.max");
  const int64_t used = ReadNumberFile("/sys/fs/cgroup/memory.current");
  if (limit > 0 && used >= 0) available = std::min(available, std::max<int64_t>(limit - used, 0));
  return std::max<int64_t>(available, int64_t(64) << 20);
}

int LxProcessorCount()
{
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

// ---------------------------------------------------------------------------------------
// One file of the run

// What one file's job shares with the run: its meter and the memory it may take.
class TMemoryGate
{
public:
  explicit TMemoryGate(int64_t budget) : FBudget(budget) {}
  // Waits until Bytes fit beside what runs already; a file larger than the budget runs alone.
  void Acquire(int64_t bytes)
  {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [&] { return FInUse == 0 || FInUse + bytes <= FBudget; });
    FInUse += bytes;
  }
  void Release(int64_t bytes)
  {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FInUse -= bytes;
    }
    FChanged.notify_all();
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  int64_t FBudget;
  int64_t FInUse = 0;
};

class TJobProgress : public ILxProgress
{
public:
  void Reset(int Max) override
  {
    // The computation resets the meter to its default when it ends: the job's own maximum stays.
    if (Max > 0) FMax.store(Max);
  }
  void Step() override { FSteps.fetch_add(1, std::memory_order_relaxed); }

  void Begin(const QString& name)
  {
    FSteps = 0;
    FMax = 0;
    FStage = 0;
    std::lock_guard<std::mutex> lock(FNameLock);
    FName = name;
    FActive = true;
  }
  void End()
  {
    std::lock_guard<std::mutex> lock(FNameLock);
    FActive = false;
  }
  void SetStage(int stage) { FStage = stage; }
  void SetMax(int64_t max) { FMax = std::max<int64_t>(max, 0); }

  // 0..1: reading 0..10 %, the correction 10..85 %, writing 85..100 %.
  double Fraction() const
  {
    const int stage = FStage.load();
    if (stage <= 0) return 0.0;
    if (stage == 1) {
      const int64_t max = FMax.load();
      const double f = max > 0 ? std::min(1.0, double(FSteps.load()) / double(max)) : 0.0;
      return 0.10 + 0.75 * f;
    }
    return 0.85;
  }
  bool Active(QString& name) const
  {
    std::lock_guard<std::mutex> lock(FNameLock);
    name = FName;
    return FActive;
  }

private:
  std::atomic<int64_t> FSteps{0};
  std::atomic<int64_t> FMax{0};
  std::atomic<int> FStage{0};
  mutable std::mutex FNameLock;
  QString FName;
  bool FActive = false;
};

struct TFileJob {
  TJobProgress* Progress = nullptr;
  TMemoryGate* Gate = nullptr;
  int64_t MemoryLimit = 0;  // 0: not checked
};

// Upright (when given) is set for an auto-orient file that is upright already: it is left
// untouched and nothing is written.
// Warning, when given, gets what the result lacks of the source when it was written anyway.
bool ProcessFile(const TLxBatchOptions& options, const QString& input, const QString& output,
                 ILxProgress* progress, const TFileJob* job, QString& error, bool* upright = nullptr,
                 QString* warning = nullptr)
{
  TLxBatchTarget target;
  if (!LxBatchCheckTarget(options, output, target, error)) return false;

  TLxBatchImage image;
  if (!image.Open(input, error)) return false;
  if (options.InPlace && image.FormatIndex() == LxFormatRaw) {
    error = QStringLiteral("a camera RAW file is never rewritten; write its result with --output");
    return false;
  }
  if (options.Steps.empty() && options.Command == TLxBatchCommand::AutoOrient && image.Orientation() == 1 &&
      !options.ToSrgb && options.Profile.isEmpty()) {
    if (upright) *upright = true;
    return true;
  }
  // Every result has 8 bits per sample in red, green and blue: a source with more is never
  // replaced by less without being asked, and is told of when written elsewhere.
  if (image.RewriteLoss().Any()) {
    const QString lost = LxRewriteLossText(image.RewriteLoss());
    const bool replaces = LxBatchReplacesInput(options, input, target);
    if (replaces && !options.AcceptLoss) {
      error = QStringLiteral("not replaced: it has %1, which would be lost (--accept-loss replaces it anyway)").arg(lost);
      return false;
    }
    if (warning)
      *warning = replaces ? QStringLiteral("replaced without its %1").arg(lost)
                          : QStringLiteral("%1 is written without its %2").arg(output, lost);
  }
  int format = options.InPlace || options.FormatIndex < 0 ? image.FormatIndex() : options.FormatIndex;
  if (format < 0) {
    error = QStringLiteral("this image format cannot be written; choose one with --format");
    return false;
  }
  // A camera RAW file is only read (refused in place above): its result is a JPEG unless a
  // format is asked for.
  if (format == LxFormatRaw) format = LxFormatJpeg;
  // The other lossy formats start from their own default quality, not JPEG's.
  const int quality = LxIsQualityFormat(format) && !options.QualityGiven ? -1 : options.Quality;

  // The step fed is the first that sees the pixels as decoded: auto-orient steps of an
  // upright photo before it change no pixel.
  const bool chain = !options.Steps.empty();
  size_t fedStep = 0;
  if (chain)
    while (fedStep + 1 < options.Steps.size() && options.Steps[fedStep].Command == TLxBatchCommand::AutoOrient &&
           image.Orientation() == 1)
      ++fedStep;
  const TLxBatchOptions& fed = chain ? options.Steps[fedStep] : options;
  // A resize first streams the decode through the resampler: the whole image is never held.
  int newWidth = image.Width(), newHeight = image.Height();
  if (fed.Command == TLxBatchCommand::Resize) LxResizeTarget(fed, image.Width(), image.Height(), newWidth, newHeight);
  const bool streamed = (newWidth != image.Width() || newHeight != image.Height()) && image.CanDecodeResized();

  int64_t needed = LxBatchMemoryEstimate(options, image.Width(), image.Height(), image.FileSize());
  if (streamed) {
    // The compressed data, a sixteenth of the rows at a time, the new image with its
    // encode, and the steps after the resize at the new size.
    const int64_t resized = PixelStride(24, newWidth) * newHeight;
    needed = 3 * image.FileSize() + PixelStride(24, image.Width()) * image.Height() / 8 + 3 * resized;
    int64_t after = 0;
    for (size_t k = fedStep + 1; k < options.Steps.size(); ++k)
      after = std::max(after, LxBatchMemoryEstimate(options.Steps[k], newWidth, newHeight, 0));
    needed += after;
  }
  if (job && job->MemoryLimit > 0 && needed > job->MemoryLimit) {
    error = QStringLiteral("a %1 x %2 image needs about %3 MB of memory; %4 MB are available")
                .arg(image.Width()).arg(image.Height()).arg(MegaBytes(needed), MegaBytes(job->MemoryLimit));
    return false;
  }
  struct TRelease {
    TMemoryGate* Gate;
    int64_t Bytes;
    ~TRelease()
    {
      if (Gate) Gate->Release(Bytes);
    }
  } release{nullptr, needed};
  if (job && job->Gate) {
    job->Gate->Acquire(needed);
    release.Gate = job->Gate;
  }

  // The correction's memory is mapped, and its samples taken, on another thread while this
  // one decodes.
  TLxBatchFeeder feeder(fed, image.Width(), image.Height());
  const bool feeding = fed.Command == TLxBatchCommand::Lighten || fed.Command == TLxBatchCommand::LocalContrast;
  const TLxDecodedRows rows = [&](int First, int Count) {
    feeder.Ready(image.Image().GetPixels(), First + Count);
    return true;
  };
  if (streamed) {
    if (!image.DecodeResized(newWidth, newHeight, fed.Draft ? TLxResampling::Draft : TLxResampling::Lanczos, error))
      return false;
  } else {
    if (!image.Decode(error, feeding ? rows : TLxDecodedRows())) return false;
    feeder.Finish(true);
  }
  if (job && job->Progress) {
    job->Progress->SetMax(LxBatchProgressSteps(options, image.Width(), image.Height()));
    job->Progress->SetStage(1);
  }
  if (chain) {
    // One decode, every step on the same pixels, one encode.
    for (size_t k = 0; k < options.Steps.size(); ++k)
      if (!(streamed && k == fedStep) &&
          !LxBatchCorrect(options.Steps[k], image, progress, error, k == fedStep ? &feeder : nullptr))
        return false;
  } else if (!streamed && !LxBatchCorrect(options, image, progress, error, &feeder)) {
    return false;
  }
  if (job && job->Progress) job->Progress->SetStage(2);
  if (options.StripMetadata) image.StripMetadata();
  if (options.ToSrgb || !options.Profile.isEmpty()) {
    QString note;
    if (options.ToSrgb)
      image.ConvertColours({}, options.StripMetadata ? QByteArray() : LxSrgbIccProfile(), note);
    else
      image.ConvertColours(options.Profile, options.Profile, note);
    if (!note.isEmpty() && warning) *warning = warning->isEmpty() ? note : *warning + QStringLiteral("; ") + note;
  }
  return LxBatchWriteResult(image, target, format, quality, error, options.Lossless);
}

// ---------------------------------------------------------------------------------------
// The run

std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int)
{
  gInterrupted.store(true);
}

int TerminalColumns(FILE* f)
{
  struct winsize ws;
  if (::ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
  return 80;
}

}  // namespace

bool LxBatchProcessFile(const TLxBatchOptions& Options, const QString& Input, const QString& Output,
                        ILxProgress* Progress, QString& Error)
{
  return ProcessFile(Options, Input, Output, Progress, nullptr, Error);
}

int LxBatchRun(const TLxBatchOptions& Options, FILE* Err, FILE* Out)
{
  QElapsedTimer timer;
  timer.start();
  LxProcessUmask();
  const int total = static_cast<int>(Options.Files.size());
  const bool terminal = ::isatty(fileno(Err)) != 0;
  const bool bar = terminal && !Options.Quiet;

  std::mutex printLock;
  bool barShown = false;
  auto print = [&](const QString& line) {
    std::lock_guard<std::mutex> lock(printLock);
    if (barShown) {
      std::fputs("\r\x1b[K", Err);
      barShown = false;
    }
    std::fputs(line.toLocal8Bit().constData(), Err);
    std::fputc('\n', Err);
    std::fflush(Err);
  };

  // Names first, so that two inputs meant for one output are caught before anything is written.
  std::vector<QString> outputs(total);
  std::vector<QString> refusals(total);
  QHash<QString, int> firstOfOutput;
  for (int i = 0; i < total; ++i) {
    outputs[i] = LxBatchOutputName(Options, Options.Files[i], Options.Subfolders.value(i));
    const QString key = QFileInfo(outputs[i]).absoluteFilePath();
    const auto found = firstOfOutput.constFind(key);
    if (found != firstOfOutput.constEnd())
      refusals[i] = QStringLiteral("%1 would also be written from %2").arg(outputs[i], Options.Files[found.value()]);
    else
      firstOfOutput.insert(key, i);
  }

  std::mutex outLock;
  const auto json = [&](const QString& input, bool ok, const QString& result, const QString& output,
                        const QString& error, double seconds, const QString& warning = {}) {
    QJsonObject line{{QStringLiteral("file"), input}, {QStringLiteral("result"), result}};
    if (!output.isEmpty()) line.insert(QStringLiteral("output"), output);
    if (!ok) line.insert(QStringLiteral("error"), error);
    if (!warning.isEmpty()) line.insert(QStringLiteral("warning"), warning);
    if (seconds >= 0) line.insert(QStringLiteral("seconds"), std::round(seconds * 1000.0) / 1000.0);
    std::lock_guard<std::mutex> lock(outLock);
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), Out);
    std::fputc('\n', Out);
    std::fflush(Out);
  };

  if (Options.DryRun) {
    // The names and the refusals a run would meet, nothing read or written.
    int bad = 0;
    for (int i = 0; i < total; ++i) {
      QString error = refusals[i];
      if (error.isEmpty() && Options.SkipExisting && LxBatchResultExists(outputs[i])) {
        if (Options.Json)
          json(Options.Files[i], true, QStringLiteral("would skip"), outputs[i], {}, -1);
        else
          print(QStringLiteral("%1: skipped, %2 exists").arg(Options.Files[i], outputs[i]));
        continue;
      }
      TLxBatchTarget target;
      if (error.isEmpty()) LxBatchCheckTarget(Options, outputs[i], target, error);
      if (!error.isEmpty()) ++bad;
      if (Options.Json)
        json(Options.Files[i], error.isEmpty(), error.isEmpty() ? QStringLiteral("would write") : QStringLiteral("would fail"),
             outputs[i], error, -1);
      else if (error.isEmpty())
        print(QStringLiteral("%1 -> %2").arg(Options.Files[i], outputs[i]));
      else
        print(QStringLiteral("halvora-cli: %1: %2").arg(Options.Files[i], error));
    }
    return bad > 0 ? 1 : 0;
  }

  {
    // What a killed run left in the folders written to goes first, before any job of this
    // run writes. A file written to within two seconds of the start is left alone (some
    // file systems keep the time in steps of two seconds).
    timespec before{};
    ::clock_gettime(CLOCK_REALTIME, &before);
    before.tv_sec -= 2;
    QStringList folders;
    for (int i = 0; i < total; ++i)
      if (refusals[i].isEmpty()) folders << QFileInfo(outputs[i]).absolutePath();
    folders.removeDuplicates();
    for (const QString& folder : folders) {
      QStringList removed;
      LxBatchRemoveStaleTemporaries(folder, before, removed);
      if (!removed.isEmpty() && !Options.Quiet)
        print(QStringLiteral("halvora-cli: %1: removed %2 temporary file%3 an interrupted run left")
                  .arg(folder).arg(removed.size()).arg(removed.size() == 1 ? QString() : QStringLiteral("s")));
    }
  }

  const int jobs = std::max(1, std::min(Options.Jobs > 0 ? Options.Jobs : LxProcessorCount(), total));
  const int threadsPerJob = std::max(1, LxProcessorCount() / jobs);
  const int64_t available = LxAvailableMemory();
  TMemoryGate gate(available / 4 * 3);
  // A job's threads also share the writing of its large JPEG files.
  LxSetJpegEncodeThreads(threadsPerJob);

  gInterrupted = false;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // a second interrupt ends the program at once
  struct sigaction oldInt = {}, oldTerm = {};
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);

  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::atomic<int> failed{0};
  std::atomic<int> uprightCount{0};
  std::atomic<int> skippedCount{0};
  std::atomic<int> running{jobs};
  std::vector<std::unique_ptr<TJobProgress>> meters;
  for (int j = 0; j < jobs; ++j) meters.push_back(std::make_unique<TJobProgress>());
  std::mutex wakeLock;
  std::condition_variable wake;

  auto worker = [&](int slot) {
    omp_set_num_threads(threadsPerJob);
    // The engines of one file leave their grids to the next of the same size (every sample
    // is written again before it is read).
    TQuickAverageRecycler recycler(true);
    TJobProgress& meter = *meters[slot];
    for (;;) {
      if (gInterrupted.load()) break;
      const int i = next.fetch_add(1);
      if (i >= total) break;
      const QString& input = Options.Files[i];
      QString error = refusals[i];
      QString warning;
      bool ok = false;
      bool upright = false;
      QElapsedTimer fileTimer;
      fileTimer.start();
      // Looked at when its turn comes: a result another run wrote meanwhile counts too.
      if (error.isEmpty() && Options.SkipExisting && LxBatchResultExists(outputs[i])) {
        skippedCount.fetch_add(1);
        if (Options.Json)
          json(input, true, QStringLiteral("skipped"), outputs[i], {}, fileTimer.elapsed() / 1000.0);
        else if (!Options.Quiet && !bar)
          print(QStringLiteral("%1: skipped, %2 exists").arg(input, outputs[i]));
        done.fetch_add(1);
        wake.notify_all();
        continue;
      }
      if (error.isEmpty()) {
        meter.Begin(QFileInfo(input).fileName());
        TFileJob job{&meter, &gate, available};
        ok = ProcessFile(Options, input, outputs[i], &meter, &job, error, &upright, &warning);
        meter.End();
      }
      if (!ok) warning.clear();
      if (Options.Json)
        json(input, ok,
             ok ? (upright ? QStringLiteral("upright already") : QStringLiteral("written")) : QStringLiteral("failed"),
             ok && !upright ? outputs[i] : QString(), error, fileTimer.elapsed() / 1000.0, warning);
      // Even with --quiet: a result that lost part of its source is worth a line.
      if (!warning.isEmpty()) print(QStringLiteral("halvora-cli: %1: warning: %2").arg(input, warning));
      if (ok && upright) {
        uprightCount.fetch_add(1);
        if (!Options.Quiet && !Options.Json) print(QStringLiteral("%1: upright already, left untouched").arg(input));
      } else if (ok) {
        if (!bar && !Options.Quiet && !Options.Json)
          print(Options.InPlace ? QStringLiteral("%1 (replaced)").arg(input)
                                : QStringLiteral("%1 -> %2").arg(input, outputs[i]));
      } else {
        failed.fetch_add(1);
        if (!Options.Json) print(QStringLiteral("halvora-cli: %1: %2").arg(input, error));
      }
      done.fetch_add(1);
      wake.notify_all();
    }
    running.fetch_sub(1);
    wake.notify_all();
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j) threads.emplace_back(worker, j);

  while (running.load() > 0) {
    {
      std::unique_lock<std::mutex> lock(wakeLock);
      wake.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (!bar) continue;
    const int finished = done.load();
    double partial = 0;
    QString current;
    for (const auto& m : meters) {
      QString name;
      if (!m->Active(name)) continue;
      const double f = m->Fraction();
      partial += f;
      if (!current.isEmpty()) current += QLatin1String(", ");
      current += QStringLiteral("%1 %2%").arg(name).arg(int(f * 100));
    }
    const double overall = total > 0 ? std::min(1.0, (finished + partial) / total) : 1.0;
    const int columns = TerminalColumns(Err);
    const int width = std::clamp(columns / 4, 10, 30);
    const int filled = static_cast<int>(overall * width);
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.')) +
                   QStringLiteral("] %1/%2  ").arg(finished).arg(total) + current;
    if (line.size() > columns - 1) line = line.left(columns - 1);
    std::lock_guard<std::mutex> lock(printLock);
    std::fputs((QLatin1String("\r") + line + QLatin1String("\x1b[K")).toLocal8Bit().constData(), Err);
    std::fflush(Err);
    barShown = true;
  }
  for (std::thread& t : threads) t.join();

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  LxSetJpegEncodeThreads(1);

  const int finished = done.load();
  const int bad = failed.load();
  const bool interrupted = gInterrupted.load() && finished < total;
  if (barShown) {
    std::fputs("\r\x1b[K", Err);
    barShown = false;
  }
  if (!Options.Quiet || bad > 0 || interrupted) {
    const int kept = uprightCount.load();
    const int skipped = skippedCount.load();
    QString summary = QStringLiteral("halvora-cli: %1 of %2 file%3 written").arg(finished - bad - kept - skipped).arg(total).arg(total == 1 ? QString() : QStringLiteral("s"));
    if (kept > 0) summary += QStringLiteral(", %1 upright already").arg(kept);
    if (skipped > 0) summary += QStringLiteral(", %1 skipped (the result exists)").arg(skipped);
    if (bad > 0) summary += QStringLiteral(", %1 failed").arg(bad);
    if (interrupted) summary += QStringLiteral(", %1 not started (interrupted)").arg(total - finished);
    summary += QStringLiteral(" in %1 s").arg(timer.elapsed() / 1000.0, 0, 'f', 1);
    print(summary);
  }
  if (interrupted) return 130;
  return bad > 0 ? 1 : 0;
}

int LxCliMain(const QStringList& Args, FILE* Out, FILE* Err)
{
  TLxBatchOptions options;
  QString text;
  switch (LxParseArguments(Args, options, text)) {
    case TLxParseResult::Help:
    case TLxParseResult::Version:
      std::fputs(text.toLocal8Bit().constData(), Out);
      std::fflush(Out);
      return 0;
    case TLxParseResult::Error: {
      const QString command = LxCommandName(options.Command);
      const QString hint = command.isEmpty() ? QStringLiteral("halvora-cli --help")
                                             : QStringLiteral("halvora-cli %1 --help").arg(command);
      std::fprintf(Err, "halvora-cli: %s\nRun '%s' for the commands and options.\n",
                   text.toLocal8Bit().constData(), hint.toLocal8Bit().constData());
      return 2;
    }
    case TLxParseResult::Run:
      break;
  }
  // A caption is drawn once for every file, alone or as a step of a chain.
  for (TLxBatchOptions* o : [&options] {
         std::vector<TLxBatchOptions*> all{&options};
         for (TLxBatchOptions& step : options.Steps) all.push_back(&step);
         return all;
       }()) {
    QString error;
    if (o->Command == TLxBatchCommand::Caption && !LxPrepareCaption(*o, error)) {
      std::fprintf(Err, "halvora-cli: %s\n", error.toLocal8Bit().constData());
      return 2;
    }
  }
  // The lists' paths follow those on the command line.
  for (const QString& list : options.FilesFrom) {
    QString error;
    if (!LxBatchReadFileList(list, options.FilesFromNul, options.Files, error)) {
      std::fprintf(Err, "halvora-cli: %s\n", error.toLocal8Bit().constData());
      return 2;
    }
  }
  // Folders become the images in them.
  QStringList files, subfolders, warnings;
  LxBatchExpandInputs(options.Files, options.Recursive, files, subfolders, warnings);
  for (const QString& warning : warnings) std::fprintf(Err, "halvora-cli: %s\n", warning.toLocal8Bit().constData());
  if (files.isEmpty()) {
    std::fputs("halvora-cli: no image files to correct\n", Err);
    return 1;
  }
  // The shard is taken of the files, not of the folders they were found in, so that a folder
  // is shared out as evenly as single files are.
  if (options.ShardCount > 0) {
    const qsizetype all = files.size();
    LxBatchKeepShard(options.ShardIndex, options.ShardCount, files, subfolders);
    if (!options.Quiet)
      std::fprintf(Err, "halvora-cli: shard %d/%d: %lld of the %lld files\n", options.ShardIndex + 1,
                   options.ShardCount, static_cast<long long>(files.size()), static_cast<long long>(all));
    // Another shard's files are no failure of this one.
    if (files.isEmpty()) return warnings.isEmpty() ? 0 : 1;
  }
  options.Files = files;
  options.Subfolders = subfolders;
  if (!options.InPlace && !options.DryRun) {
    const QFileInfo dir(options.OutputDir);
    if (dir.exists() && !dir.isDir()) {
      std::fprintf(Err, "halvora-cli: the output %s is not a folder\n", options.OutputDir.toLocal8Bit().constData());
      return 2;
    }
    // Made with the first result, so a run whose every file fails leaves no empty folder;
    // one that cannot be made is refused now, before any file is read.
    QString error;
    if (!LxBatchFolderCreatable(options.OutputDir, error)) {
      std::fprintf(Err, "halvora-cli: %s\n", error.toLocal8Bit().constData());
      return 2;
    }
  }
  const int result = LxBatchRun(options, Err, Out);
  return result == 0 && !warnings.isEmpty() ? 1 : result;
}
