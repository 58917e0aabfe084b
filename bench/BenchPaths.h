// The vector paths a benchmark measures side by side: each the processor has, up to the widest
// HALVORA_CPU allows (all give identical results).
#pragma once

#include "kernels/LxBitmap.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

struct TBenchPath
{
  TLxKernelPath Path;
  const char* Name;  // "avx512", "avx2", "portable": the suffix after '@' in the run's name
};

inline std::vector<TBenchPath> BenchPaths()
{
  std::vector<TBenchPath> paths;
  for (const TBenchPath p : {TBenchPath{TLxKernelPath::Avx512, "avx512"}, TBenchPath{TLxKernelPath::Avx2, "avx2"},
                             TBenchPath{TLxKernelPath::Portable, "portable"}}) {
    LxSetKernelPath(p.Path);
    if (LxKernelPath() == p.Path)
      paths.push_back(p);
  }
  LxSetKernelPath(TLxKernelPath::Auto);
  return paths;
}

// Registers Fn as "Name@path", run with that path chosen.
inline benchmark::internal::Benchmark* RegisterOnPath(const std::string& Name, const TBenchPath& Path,
                                                      void (*Fn)(benchmark::State&))
{
  const TLxKernelPath p = Path.Path;
  return benchmark::RegisterBenchmark((Name + "@" + Path.Name).c_str(), [Fn, p](benchmark::State& State) {
    LxSetKernelPath(p);
    Fn(State);
    LxSetKernelPath(TLxKernelPath::Auto);
  });
}
