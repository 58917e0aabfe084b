/*
 * Times every benchmark run and prints ratios between runs. TBenchProcessCpu samples the whole
 * process's user plus system time and stores the per-iteration milliseconds as a counter when it
 * is destroyed. TBenchReporter::ReportRuns turns each run into milliseconds, keeps it under its
 * name and aggregate key, and then prints the usual console table. Times and PrintRatio read only
 * these kept times, so they return zeros or print nothing until ReportRuns has seen the run.
 */
#include "bench/BenchReporter.h"

#include <cstdio>
#include <sys/resource.h>

TBenchProcessCpu::TBenchProcessCpu(benchmark::State& State) : FState(State), FStart(Seconds()) {}

TBenchProcessCpu::~TBenchProcessCpu()
{
  // With zero iterations the counter is left unset, so there is no division by zero.
  if (FState.iterations() > 0)
    FState.counters["all_threads_cpu_ms"] = (Seconds() - FStart) * 1e3 / static_cast<double>(FState.iterations());
}

double TBenchProcessCpu::Seconds()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
         + 1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

namespace {

std::string Key(const std::string& Name, const std::string& Aggregate)
{
  return Name + '|' + Aggregate;
}

}  // namespace

void TBenchReporter::ReportRuns(const std::vector<Run>& Runs)
{
  for (const Run& r : Runs) {
    if (r.error_occurred || (r.run_type == Run::RT_Iteration && r.iterations <= 0))
      continue;
    // Adjusted times are in the run's own unit.
    const double toMs = 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit);
    TBenchTimes t;
    t.Real = r.GetAdjustedRealTime() * toMs;
    t.Cpu = r.GetAdjustedCPUTime() * toMs;
    const auto all = r.counters.find("all_threads_cpu_ms");
    if (all != r.counters.end())
      t.AllThreadsCpu = all->second.value;
    const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
    // Repetitions that are not aggregates share the empty aggregate key, so the last one
    // overwrites the earlier ones.
    FTimes[Key(name, r.run_type == Run::RT_Aggregate ? r.aggregate_name : std::string())] = t;
  }
  ConsoleReporter::ReportRuns(Runs);
}

TBenchTimes TBenchReporter::Times(const std::string& Name, const std::string& Aggregate) const
{
  const auto it = FTimes.find(Key(Name, Aggregate));
  return it == FTimes.end() ? TBenchTimes{} : it->second;
}

void TBenchReporter::PrintRatio(const char* What, const std::string& A, const std::string& B,
                                const std::string& Aggregate) const
{
  const TBenchTimes a = Times(A, Aggregate), b = Times(B, Aggregate);
  if (a.Real <= 0 || b.Real <= 0)
    return;
  std::printf("  %-52s %8.3f s / %8.3f s = %6.3f", What, a.Real * 1e-3, b.Real * 1e-3, a.Real / b.Real);
  if (a.AllThreadsCpu > 0 && b.AllThreadsCpu > 0)
    std::printf("   cpu %6.3f", a.AllThreadsCpu / b.AllThreadsCpu);
  std::printf("\n");
}
