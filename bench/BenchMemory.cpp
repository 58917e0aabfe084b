// Peak resident memory of halvora-cli as a multiple of the image's own bytes (W x H x 3), for
// every command on a generated 24-megapixel (6000 x 4000) and a 100-megapixel (12000 x 8000)
// JPEG, one file and one job at a time. Targets: Lighting 4.5 x, Local contrast 5 x, noise
// reduction 3.5 x, Free rotation 5 x; the other commands are held to the largest of them (5 x).
//
//   BenchMemory [--cli PATH]... [--small-only]
//
// Every --cli adds a build of halvora-cli measured on the same files, side by side with this
// build's (to compare a change with what it replaces). A figure above its target is marked
// with '!'. Google Benchmark's own arguments (scripts/bench passes them to every benchmark)
// are ignored.
#include "platform/ImageCodecs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Photo-like: gradients, a dark disc, blocks of colour and noise, so that the JPEG is of a
// photo's size and every tool has something to do.
QByteArray MakeJpeg(int Width, int Height)
{
  std::vector<uint8_t> pixels(size_t(Width) * Height * 3);
  uint32_t s = 12345;
  const int cx = Width / 3, cy = Height / 2, radius = std::min(Width, Height) / 3;
  for (int y = 0; y < Height; ++y) {
    uint8_t* row = pixels.data() + size_t(y) * Width * 3;
    for (int x = 0; x < Width; ++x) {
      s = s * 1664525u + 1013904223u;
      const int noise = int(s >> 28) - 8;
      const int dx = x - cx, dy = y - cy;
      const int shade = (int64_t(dx) * dx + int64_t(dy) * dy) < int64_t(radius) * radius ? -70 : 0;
      row[x * 3 + 0] = uint8_t(std::clamp(60 + x * 120 / Width + noise + shade, 0, 255));
      row[x * 3 + 1] = uint8_t(std::clamp(90 + y * 100 / Height + noise + shade, 0, 255));
      row[x * 3 + 2] = uint8_t(std::clamp(140 + ((x / 300 + y / 200) % 3) * 30 + noise + shade, 0, 255));
    }
  }
  TLxEncoderParams params;
  params.JpegQuality = 90;
  QByteArray jpeg;
  if (!LxEncodeImage("image/jpeg", pixels.data(), ptrdiff_t(Width) * 3, Width, Height, params, jpeg))
    std::abort();
  return jpeg;
}

// Starts a program with its output thrown away and waits for it; PeakKb gets the largest
// resident size it reached.
bool Spawn(const std::vector<std::string>& Args, int& Status, long& PeakKb)
{
  std::vector<char*> argv;
  for (const std::string& a : Args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return false;
  struct rusage usage = {};
  while (::wait4(pid, &Status, 0, &usage) < 0)
    if (errno != EINTR)
      return false;
  PeakKb = usage.ru_maxrss;
  return true;
}

// "--peak-of FILE PROGRAM ARGS...": runs the program, writes its peak resident size in
// kilobytes into FILE and ends with its exit code. A program started from the benchmark
// itself would count the benchmark's own largest size (the generated pixels) as its own;
// one started from a fresh small copy of it does not.
int PeakOf(int Argc, char** Argv)
{
  int status = 0;
  long kb = 0;
  if (!Spawn(std::vector<std::string>(Argv + 3, Argv + Argc), status, kb))
    return 127;
  FILE* f = std::fopen(Argv[2], "w");
  if (!f)
    return 127;
  std::fprintf(f, "%ld\n", kb);
  std::fclose(f);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Peak resident kilobytes of a run, 0 when it failed.
long MeasuredPeak(const QTemporaryDir& Dir, const std::vector<std::string>& Args)
{
  const std::string file = Dir.filePath(QStringLiteral("peak.txt")).toStdString();
  std::vector<std::string> measured = {"/proc/self/exe", "--peak-of", file};
  measured.insert(measured.end(), Args.begin(), Args.end());
  int status = 0;
  long kb = 0;
  if (!Spawn(measured, status, kb) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return 0;
  QFile peak(QString::fromStdString(file));
  if (!peak.open(QIODevice::ReadOnly))
    return 0;
  return peak.readAll().trimmed().toLong();
}

struct TCommand
{
  const char* Label;
  std::vector<std::string> Args;
  double Target;  // peak / (W x H x 3)
};

const std::vector<TCommand>& Commands()
{
  static const std::vector<TCommand> commands = {
    {"Lighting", {"lighten"}, 4.5},
    {"Local contrast", {"local-contrast", "--amount", "30", "--volume", "5"}, 5.0},
    {"Noise reduction", {"denoise"}, 3.5},
    {"Free rotation", {"rotate", "--angle", "3.7"}, 5.0},
    {"Adjustment", {"adjust", "--contrast", "20"}, 5.0},
    {"Resize to 50 %", {"resize", "--percent", "50"}, 5.0},
    {"Crop", {"crop", "--ratio", "16:9"}, 5.0},
    {"Turn right", {"rotate-right"}, 5.0},
    {"Mirror", {"mirror"}, 5.0},
    {"Flip", {"flip"}, 5.0},
    {"Upright (EXIF)", {"auto-orient"}, 5.0},
    {"Caption", {"caption", "--text", "Halvora", "--size", "48"}, 5.0},
    {"Convert to PNG", {"convert", "--format", "png"}, 5.0},
  };
  return commands;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc >= 4 && std::strcmp(argv[1], "--peak-of") == 0)
    return PeakOf(argc, argv);

  std::vector<std::string> clis;
  bool smallOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cli") == 0 && i + 1 < argc)
      clis.push_back(argv[++i]);
    else if (std::strcmp(argv[i], "--small-only") == 0)
      smallOnly = true;
    else if (std::strncmp(argv[i], "--benchmark_", 12) == 0)
      continue;
    else {
      std::fprintf(stderr, "usage: %s [--cli PATH]... [--small-only]\n", argv[0]);
      return 2;
    }
  }
  clis.push_back(HALVORA_CLI_PATH);

  QTemporaryDir dir;
  if (!dir.isValid())
    return 2;
  struct TSize
  {
    const char* Label;
    int Width, Height;
  };
  std::vector<TSize> sizes = {{"24 MP", 6000, 4000}};
  if (!smallOnly)
    sizes.push_back({"100 MP", 12000, 8000});

  std::printf("Peak resident memory of halvora-cli / (W x H x 3), one file, one job\n");
  for (size_t c = 0; c < clis.size(); ++c)
    std::printf("  build %zu: %s\n", c + 1, clis[c].c_str());
  bool allWithin = true;
  for (const TSize& size : sizes) {
    const QString input = dir.filePath(QStringLiteral("in%1x%2.jpg").arg(size.Width).arg(size.Height));
    {
      QFile file(input);
      const QByteArray jpeg = MakeJpeg(size.Width, size.Height);
      if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
        return 2;
    }
    const QString output = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(output);
    const double imageKb = double(size.Width) * size.Height * 3 / 1024.0;
    std::printf("\n%s (%d x %d, image %.0f MB)\n", size.Label, size.Width, size.Height, imageKb / 1024.0);
    std::printf("  %-18s %6s", "command", "target");
    for (size_t c = 0; c < clis.size(); ++c)
      std::printf("   build %zu: MB      x", c + 1);
    std::printf("\n");
    for (const TCommand& command : Commands()) {
      std::printf("  %-18s %5.1fx", command.Label, command.Target);
      for (const std::string& cli : clis) {
        std::vector<std::string> args = {cli};
        args.insert(args.end(), command.Args.begin(), command.Args.end());
        for (const char* a : {"--quiet", "--overwrite", "--jobs", "1", "--output"})
          args.push_back(a);
        args.push_back(output.toStdString());
        args.push_back(input.toStdString());
        const long kb = MeasuredPeak(dir, args);
        if (kb == 0) {
          std::printf("   %19s", "failed");
          allWithin = false;
          continue;
        }
        const double ratio = double(kb) / imageKb;
        const bool within = ratio <= command.Target;
        // Only this build's figures count for the exit code.
        if (&cli == &clis.back() && !within)
          allWithin = false;
        std::printf("   %9.0f %7.2f%c", kb / 1024.0, ratio, within ? ' ' : '!');
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  std::printf("\n%s\n", allWithin ? "Every figure of this build within its target."
                                    : "Marked with '!': above the target (or failed).");
  return 0;
}
