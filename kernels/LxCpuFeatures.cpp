#include "kernels/LxCpuFeatures.h"

namespace {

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

}  // namespace

const TLxCpuFeatures& LxCpuFeatures()
{
  static const TLxCpuFeatures features = Detect();
  return features;
}
