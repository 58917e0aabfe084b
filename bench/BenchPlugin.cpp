// Handing a 24-megapixel image over and back through HalvoraPlugin.8bf: the plug-in writes the
// exchange file, starts the program's hand-over (bench/ExchangeRoundTrip: the program's reader
// and writer, no window and no user), waits for it and copies the pixels back into the host's
// buffer. The reference is a plain copy of the same bytes there and back.
#include "platform/Registry.h"
#include "plugin/HostInterface.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Width = 6000, Height = 4000, Planes = 3;
constexpr int32_t RowBytes = Width * Planes;

std::vector<uint8_t>& Pixels()
{
  static std::vector<uint8_t> Data = [] {
    std::vector<uint8_t> D(size_t(RowBytes) * Height);
    for (size_t i = 0; i < D.size(); ++i)
      D[i] = uint8_t(i * 2654435761u >> 24);
    return D;
  }();
  return Data;
}

LxHost::FilterRecord Record{};

int16_t AdvanceState()
{
  uint8_t* Base = Pixels().data();
  Record.inData = Record.inRect.right > Record.inRect.left ? Base : nullptr;
  Record.outData = Record.outRect.right > Record.outRect.left ? Base : nullptr;
  Record.inRowBytes = Record.outRowBytes = RowBytes;
  return LxHost::NoErr;
}

LxHost::EntryPoint LoadPlugin()
{
  // A private registry naming the hand-over program.
  static std::string Config = [] {
    char Template[] = "/tmp/bench-plugin-XXXXXX";
    std::string Dir = mkdtemp(Template);
    setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (Dir + "/none").c_str(), 1);
    LxWriteRegistryString(LxUserRegistryFile(), LxPluginRegistryKey, "", HALVORA_ROUND_TRIP);
    return Dir;
  }();
  static void* Library = dlopen(HALVORA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  return Library ? reinterpret_cast<LxHost::EntryPoint>(dlsym(Library, LxHost::EntryPointName)) : nullptr;
}

void HandOver(benchmark::State& State)
{
  LxHost::EntryPoint Entry = LoadPlugin();
  if (!Entry) {
    State.SkipWithError("the plug-in could not be loaded");
    return;
  }
  Pixels();
  Record.imageSize = {Height, Width};
  Record.planes = Planes;
  Record.filterRect = {0, 0, Height, Width};
  Record.imageMode = LxHost::RGBMode;
  Record.advanceState = AdvanceState;
  intptr_t Data = 0;
  for (auto _ : State) {
    int16_t Result = -1;
    Entry(LxHost::SelectorStart, &Record, &Data, &Result);
    if (Result != LxHost::NoErr) {
      State.SkipWithError("the hand-over failed");
      return;
    }
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Pixels().size()) * 2);
}

void PlainCopy(benchmark::State& State)
{
  std::vector<uint8_t> File(Pixels().size());
  for (auto _ : State) {
    std::memcpy(File.data(), Pixels().data(), File.size());
    benchmark::ClobberMemory();
    std::memcpy(Pixels().data(), File.data(), File.size());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Pixels().size()) * 2);
}

} // namespace

BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(HandOver)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_MAIN();
