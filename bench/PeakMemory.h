#pragma once

// What the memory benchmarks share: a generated photo-like JPEG, and the peak resident size of
// a program run from a fresh small process.

#include "platform/ImageCodecs.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace PeakMemory {

// Photo-like: broad gradients, a dark disc that Lighting lifts, blocks of colour and noise, so
// that the JPEG is of a photo's size and every tool has something to do; Seed moves the disc
// and the noise.
inline QByteArray MakeJpeg(int Width, int Height, unsigned Seed = 0)
{
  std::vector<uint8_t> pixels(size_t(Width) * Height * 3);
  uint32_t s = Seed * 2654435761u + 12345;
  const int cx = Width / 4 + int(Seed % 7) * Width / 14, cy = Height / 2;
  const int radius = std::min(Width, Height) / 3;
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

// The generated photo written to Path; false when it could not be.
inline bool WriteJpeg(const QString& Path, int Width, int Height)
{
  QFile file(Path);
  const QByteArray jpeg = MakeJpeg(Width, Height);
  return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size();
}

// Starts a program with its output thrown away and waits for it; PeakKb gets the largest
// resident size it reached, and CpuSeconds, when given, grows by its processor time.
inline bool Spawn(const std::vector<std::string>& Args, int& Status, long& PeakKb, double* CpuSeconds = nullptr)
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
  if (CpuSeconds)
    *CpuSeconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return true;
}

// "--peak-of FILE PROGRAM ARGS...": runs the program, writes its peak resident size in
// kilobytes into FILE and ends with its exit code. A program started from the benchmark
// itself would count the benchmark's own largest size (the generated pixels) as its own;
// one started from a fresh small copy of it does not.
inline int PeakOf(int Argc, char** Argv)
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
inline long MeasuredPeak(const QTemporaryDir& Dir, const std::vector<std::string>& Args)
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

}  // namespace PeakMemory
