/*
 * Probes the processor's vector extensions once and narrows them by the HALVORA_CPU environment
 * variable. LxProcessorFeatures caches the raw probe, LxCpuFeatures caches the narrowed set that
 * path choices read, and LxNarrowCpuFeatures does the narrowing as a pure function, so it can be
 * tested without the environment. Both caches are function-local statics: the first call
 * initialises each one, and every later call returns the same object.
 */
#include "kernels/LxCpuFeatures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// On other architectures every flag stays false, which makes LxCpuPathOf choose the portable path.
TLxCpuFeatures Detect()
{
  TLxCpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  // A static initialiser may ask before the probe's own one has run.
  __builtin_cpu_init();
  f.Ssse3 = __builtin_cpu_supports("ssse3");
  f.Avx2 = __builtin_cpu_supports("avx2");
  f.Fma = __builtin_cpu_supports("fma");
  f.Avx512F = __builtin_cpu_supports("avx512f");
  f.Avx512BW = __builtin_cpu_supports("avx512bw");
  f.Avx512DQ = __builtin_cpu_supports("avx512dq");
  f.Avx512VL = __builtin_cpu_supports("avx512vl");
  f.Avx512Vbmi = __builtin_cpu_supports("avx512vbmi");
#endif
  return f;
}

TLxCpuFeatures Narrowed()
{
  std::string message;
  // The message is printed only here, and only once, because LxCpuFeatures caches the result of
  // this call.
  const TLxCpuFeatures f = LxNarrowCpuFeatures(LxProcessorFeatures(), std::getenv("HALVORA_CPU"), message);
  if (!message.empty())
    std::fprintf(stderr, "halvora: %s\n", message.c_str());
  return f;
}

}  // namespace

const TLxCpuFeatures& LxProcessorFeatures()
{
  static const TLxCpuFeatures features = Detect();
  return features;
}

const TLxCpuFeatures& LxCpuFeatures()
{
  static const TLxCpuFeatures features = Narrowed();
  return features;
}

TLxCpuPath LxCpuPathOf(const TLxCpuFeatures& Features)
{
  // The check runs from widest to narrowest, and the AVX-512 path needs both the F and BW flags.
  if (Features.HasAvx512BW())
    return TLxCpuPath::Avx512;
  if (Features.HasAvx2())
    return TLxCpuPath::Avx2;
  return TLxCpuPath::Portable;
}

const char* LxCpuPathName(TLxCpuPath Path)
{
  switch (Path) {
    case TLxCpuPath::Avx512: return "AVX-512";
    case TLxCpuPath::Avx2: return "AVX2";
    case TLxCpuPath::Portable: break;
  }
  return "portable";
}

TLxCpuFeatures LxNarrowCpuFeatures(const TLxCpuFeatures& Processor, const char* Value, std::string& Message)
{
  Message.clear();
  if (!Value || !*Value || std::strcmp(Value, "auto") == 0)
    return Processor;
  TLxCpuPath wanted;
  if (std::strcmp(Value, "avx512") == 0)
    wanted = TLxCpuPath::Avx512;
  else if (std::strcmp(Value, "avx2") == 0)
    wanted = TLxCpuPath::Avx2;
  else if (std::strcmp(Value, "portable") == 0)
    wanted = TLxCpuPath::Portable;
  else {
    // The value is echoed only up to a sensible length.
    Message = "HALVORA_CPU=" + std::string(Value, strnlen(Value, 40)) +
              " is not known (auto, avx512, avx2 or portable); the " + LxCpuPathName(LxCpuPathOf(Processor)) +
              " path is used";
    return Processor;
  }
  const TLxCpuPath best = LxCpuPathOf(Processor);
  // This relies on the enumerators being ordered Portable, Avx2, Avx512. For example, asking for
  // avx512 on a processor whose best path is Avx2 compares 2 > 1 and falls back.
  if (static_cast<int>(wanted) > static_cast<int>(best)) {
    Message = std::string("HALVORA_CPU=") + Value + ": this processor has no " + LxCpuPathName(wanted) +
              "; the " + LxCpuPathName(best) + " path is used";
    return Processor;
  }
  // Narrowing only clears flags. Avx2 keeps Ssse3, Avx2 and Fma but loses every AVX-512 flag, and
  // Portable loses all of them.
  TLxCpuFeatures f = Processor;
  if (wanted != TLxCpuPath::Avx512)
    f.Avx512F = f.Avx512BW = f.Avx512DQ = f.Avx512VL = f.Avx512Vbmi = false;
  if (wanted == TLxCpuPath::Portable)
    f.Ssse3 = f.Avx2 = f.Fma = false;
  return f;
}
