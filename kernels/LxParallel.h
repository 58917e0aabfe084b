#pragma once

// Loops over rows, bands of rows or any list of independent pieces on all threads. Every piece
// does the same arithmetic whichever thread takes it, so results do not depend on the thread
// count. The meter is stepped by the calling thread only (the meters behind ILxProgress are
// not thread-safe), and no other thread ever waits for it.

#include "kernels/LxProgress.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

// The processor's threads as the loops below use them: how many a loop may take, and which
// one runs the caller's code (0 is the calling thread; outside a loop always 0).
int LxThreadCount();
int LxThreadIndex();

enum class TLxSchedule
{
  // Pieces handed out one at a time as threads become free: for pieces of uneven cost or
  // when a thread may be slowed by something else.
  Dynamic,
  // Equal shares fixed in advance: for many cheap pieces of equal cost.
  Static,
};

struct TLxParallelRun
{
  // At most this many threads; 0 means as many as the loops may take (LxThreadCount). Work
  // that keeps scratch memory per thread sizes it by the same count.
  int Threads = 0;
  TLxSchedule Schedule = TLxSchedule::Dynamic;
  // A run whose Size is below SerialBelow stays on the calling thread: starting the other
  // threads costs more than it saves. Size -1 means the number of pieces.
  int64_t Size = -1;
  int64_t SerialBelow = 2;
  // Stepped by the calling thread as pieces are finished; nullptr for none.
  ILxProgress* Progress = nullptr;
  // Looked at before every piece: once set, the pieces not yet begun are left undone.
  const std::atomic<bool>* Cancel = nullptr;
};

// Steps of a meter reported from any thread: they are added up, and only the calling thread
// (thread 0) passes them on to the meter, catching up with the others' steps whenever it gets
// here. Finish passes on whatever is left. (Slicing a loop into one region per meter update
// instead leaves the threads waiting at every slice's end.)
class TLxParallelMeter
{
public:
  explicit TLxParallelMeter(ILxProgress* Progress) : FProgress(Progress) {}
  TLxParallelMeter(const TLxParallelMeter&) = delete;
  TLxParallelMeter& operator=(const TLxParallelMeter&) = delete;

  bool Active() const { return FProgress != nullptr; }
  void Add(int64_t Steps)
  {
    if (!FProgress || Steps <= 0)
      return;
    FDone.fetch_add(Steps, std::memory_order_relaxed);
    if (LxThreadIndex() == 0)
      StepTo(FDone.load(std::memory_order_relaxed));
  }
  void Finish()
  {
    if (FProgress)
      StepTo(FDone.load());
  }

private:
  void StepTo(int64_t Done)
  {
    for (; FStepped < Done; ++FStepped)
      FProgress->Step();
  }

  ILxProgress* FProgress;
  std::atomic<int64_t> FDone{0};
  int64_t FStepped = 0;  // touched by thread 0 only
};

namespace LxParallelDetail {

// Work may take the thread's index as a last argument (for scratch memory kept per thread).
template <class Fn, class... Args>
inline void Call(Fn& Work, Args... A)
{
  if constexpr (std::is_invocable_v<Fn&, Args..., int>)
    Work(A..., LxThreadIndex());
  else
    Work(A...);
}

}  // namespace LxParallelDetail

// Work(Item[, Thread]) for every Item in 0..Items-1; StepsOf(Item) is what the finished item
// is worth on the meter. Returns false when the run was cancelled before all items were done.
template <class WorkFn, class StepsFn>
bool LxParallelItems(int64_t Items, const TLxParallelRun& Run, WorkFn Work, StepsFn StepsOf)
{
  if (Items <= 0)
    return !(Run.Cancel && Run.Cancel->load());
  const int threads = Run.Threads > 0 ? Run.Threads : LxThreadCount();
  const bool parallel = threads > 1 && (Run.Size < 0 ? Items : Run.Size) >= Run.SerialBelow;
  TLxParallelMeter meter(Run.Progress);
  const std::atomic<bool>* cancel = Run.Cancel;
  std::atomic<bool> skipped{false};
  const auto piece = [&](int64_t I) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      skipped.store(true, std::memory_order_relaxed);
      return;
    }
    LxParallelDetail::Call(Work, I);
    if (meter.Active())
      meter.Add(StepsOf(I));
  };
  if (Run.Schedule == TLxSchedule::Static) {
#pragma omp parallel for schedule(static) num_threads(threads) if (parallel)
    for (int64_t i = 0; i < Items; ++i)
      piece(i);
  } else {
#pragma omp parallel for schedule(dynamic) num_threads(threads) if (parallel)
    for (int64_t i = 0; i < Items; ++i)
      piece(i);
  }
  meter.Finish();
  return !skipped.load();
}

// The same with one meter step per item.
template <class WorkFn>
bool LxParallelItems(int64_t Items, const TLxParallelRun& Run, WorkFn Work)
{
  return LxParallelItems(Items, Run, Work, [](int64_t) { return int64_t{1}; });
}

// Work(Y0, Y1[, Thread]) over rows 0..Height-1 in bands of Band rows (the last may be
// shorter); the meter steps once per row.
template <class WorkFn>
bool LxParallelRows(int32_t Height, int32_t Band, const TLxParallelRun& Run, WorkFn Work)
{
  const int32_t band = std::max(Band, 1);
  const int32_t height = std::max(Height, 0);
  const int64_t bands = (static_cast<int64_t>(height) + band - 1) / band;
  const auto rows = [&](int64_t I, int32_t& Y0, int32_t& Y1) {
    Y0 = static_cast<int32_t>(I * band);
    Y1 = static_cast<int32_t>(std::min<int64_t>(height, I * band + band));
  };
  return LxParallelItems(
    bands, Run,
    [&](int64_t I) {
      int32_t y0, y1;
      rows(I, y0, y1);
      LxParallelDetail::Call(Work, y0, y1);
    },
    [&](int64_t I) {
      int32_t y0, y1;
      rows(I, y0, y1);
      return int64_t{y1 - y0};
    });
}
