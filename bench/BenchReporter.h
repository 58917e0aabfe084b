#pragma once

// The benchmarks' console table, and afterwards their ratios to a reference measured in the
// same run. Wall time is what a user sees; the processor time of all threads together is the
// work done, which a busy machine distorts far less, so ratios show both.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Processor time of the whole process (every thread) per iteration, kept as the counter
// "all_threads_cpu_ms" beside the wall time. Made just before the timed loop; the counter is
// set when it goes.
class TBenchProcessCpu
{
public:
  explicit TBenchProcessCpu(benchmark::State& State);
  ~TBenchProcessCpu();
  TBenchProcessCpu(const TBenchProcessCpu&) = delete;
  TBenchProcessCpu& operator=(const TBenchProcessCpu&) = delete;

  static double Seconds();

private:
  benchmark::State& FState;
  double FStart;
};

// Times of one run in milliseconds; 0 where not measured (or the run did not take place).
struct TBenchTimes
{
  double Real = 0;           // wall time per iteration
  double Cpu = 0;            // processor time of the benchmark's own thread per iteration
  double AllThreadsCpu = 0;  // processor time of every thread per iteration (TBenchProcessCpu)
};

class TBenchReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& Runs) override;

  // A run by its name and arguments as registered ("Average/23", "BM_Kernel/0", "CopyImage");
  // of repeated runs the aggregate by its statistic ("min", "median"), without one the last run.
  TBenchTimes Times(const std::string& Name, const std::string& Aggregate = {}) const;

  // "  What   a s / b s = a/b   cpu a/b": the wall times of A and B in seconds, their ratio and
  // the ratio of the processor times of all threads where both were measured. Nothing when
  // either did not run.
  void PrintRatio(const char* What, const std::string& A, const std::string& B,
                  const std::string& Aggregate = {}) const;

private:
  std::map<std::string, TBenchTimes> FTimes;  // name and arguments, then '|' and the aggregate
};
