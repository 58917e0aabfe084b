// Stands in for the program when the plug-in starts it: does to the exchange file named by its
// only argument what HALVORA_STANDIN says, and ends with the matching exit code.
//   invert     every red, green and blue byte inverted, the file rewritten as the program
//              does (Planes 3, the same stride), exit 0
//   cancel     the file untouched, exit 255 (the program's -1)
//   crash      killed by a signal
//   taller     the header one row taller than the pixels it carries, exit 0
//   truncate   the file cut in the middle of its pixels, exit 0
// It writes its working directory, its argument and the descriptors it was started with beyond
// 0, 1 and 2 (space-separated) to HALVORA_STANDIN_LOG when that is set. When
// HALVORA_STANDIN_SEQUENCE names a file of modes, one a line, each start takes the first line
// and removes it, so that one host run can meet several modes in turn.
#include "exchange/FileMapping.h"
#include "exchange/PhotoshopDataInfo.h"

#include <csignal>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
  if (argc != 2)
    return 3;
  const char* Mode = std::getenv("HALVORA_STANDIN");
  std::string Action = Mode ? Mode : "invert";
  if (const char* Sequence = std::getenv("HALVORA_STANDIN_SEQUENCE")) {
    std::ifstream In(Sequence);
    std::string Rest, Line;
    std::getline(In, Action);
    while (std::getline(In, Line))
      Rest += Line + '\n';
    In.close();
    std::ofstream(Sequence) << Rest;
  }
  if (const char* Log = std::getenv("HALVORA_STANDIN_LOG")) {
    // Listed before the log is opened, without the listing's own descriptor.
    std::string Inherited;
    if (DIR* Fds = opendir("/proc/self/fd")) {
      while (dirent* Entry = readdir(Fds)) {
        const int Fd = std::atoi(Entry->d_name);
        if (Entry->d_name[0] != '.' && Fd > 2 && Fd != dirfd(Fds))
          Inherited += (Inherited.empty() ? "" : " ") + std::string(Entry->d_name);
      }
      closedir(Fds);
    }
    char Dir[4096] = {};
    std::ofstream(Log) << (getcwd(Dir, sizeof(Dir)) ? Dir : "") << '\n' << argv[1] << '\n' << Inherited << '\n';
  }
  if (Action == "cancel")
    return 255;
  if (Action == "crash")
    std::raise(SIGKILL);

  TPhotoshopDataInfo Info;
  std::vector<uint8_t> Pixels;
  {
    TFileMapping Mapping(argv[1], TFileOpen::Read);
    auto* View = static_cast<uint8_t*>(Mapping.MapView(0, 0, FILE_MAP_READ));
    if (!View || LxCheckExchangeFile(View, Mapping.ViewSize(View), -1, Info) != TLxExchangeCheck::Accepted)
      return 4;
    // The program's way: three bytes per pixel at its own stride (here the source's width x 3,
    // rounded up to four bytes).
    const int32_t Stride = (Info.Width * 3 + 3) / 4 * 4;
    Pixels.assign(size_t(Stride) * size_t(Info.Height), 0);
    for (int32_t y = 0; y < Info.Height; ++y)
      for (int32_t x = 0; x < Info.Width; ++x)
        for (int c = 0; c < 3; ++c)
          Pixels[size_t(y) * Stride + size_t(x) * 3 + c] =
              uint8_t(255 - View[36 + size_t(y) * Info.RowBytes + size_t(x) * Info.Planes + c]);
    Mapping.UnmapView(View);
    Info = {32, 3, 0, 0, Info.Width, Info.Height, Stride, 3};
  }
  if (Action == "taller")
    ++Info.Height;
  TFileMapping Mapping(argv[1], TFileOpen::Write);
  uint8_t* Target = LxBeginExchangeFile(Mapping, Info);
  if (!Target)
    return 5;
  std::memcpy(Target, Pixels.data(), Pixels.size());
  Mapping.UnmapView(Target - LxExchangePixelOffset);
  if (Action == "truncate")
    Mapping.SetSize(LxExchangePixelOffset + Pixels.size() / 2);
  return 0;
}
