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
#include "bench/PeakMemory.h"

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


namespace {

using namespace PeakMemory;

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
    if (!WriteJpeg(input, size.Width, size.Height))
      return 2;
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
