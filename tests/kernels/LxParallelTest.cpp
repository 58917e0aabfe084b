#include "kernels/LxParallel.h"

#include "kernels/LxProgress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// Records every call and from which thread it came; safe to call from any thread, so that a
// step from the wrong one is seen rather than racing.
struct RecordingProgress : ILxProgress
{
  std::mutex Lock;
  std::vector<std::thread::id> StepThreads;
  std::vector<int64_t> FinishedAtStep;  // units of work finished when each step came
  const std::atomic<int64_t>* Finished = nullptr;
  int Resets = 0;

  void Reset(int) override
  {
    std::lock_guard<std::mutex> g(Lock);
    ++Resets;
  }
  void Step() override
  {
    std::lock_guard<std::mutex> g(Lock);
    StepThreads.push_back(std::this_thread::get_id());
    FinishedAtStep.push_back(Finished ? Finished->load() : 0);
  }
};

// Sets the OpenMP thread count for one test and restores it.
class ThreadCount
{
public:
  explicit ThreadCount(int N)
  {
#ifdef _OPENMP
    FSaved = omp_get_max_threads();
    omp_set_num_threads(N);
#else
    (void)N;
#endif
  }
  ~ThreadCount()
  {
#ifdef _OPENMP
    omp_set_num_threads(FSaved);
#endif
  }

private:
  int FSaved = 1;
};

const int64_t Sizes[] = {0, 1, 2, 7, 63, 1000};
const int Threads[] = {1, 2, 7};

// The threads asked for through the runner's own parameter or through OpenMP's count.
struct Way
{
  bool ThroughOpenMp;
  TLxSchedule Schedule;
};
const Way Ways[] = {{false, TLxSchedule::Dynamic}, {false, TLxSchedule::Static}, {true, TLxSchedule::Dynamic},
                    {true, TLxSchedule::Static}};

TEST(LxParallelTest, EveryItemAndRowIsVisitedExactlyOnce)
{
  for (const Way& way : Ways)
    for (const int threads : Threads) {
      ThreadCount count(way.ThroughOpenMp ? threads : 1);
      TLxParallelRun run{.Threads = way.ThroughOpenMp ? 0 : threads, .Schedule = way.Schedule};
      for (const int64_t size : Sizes) {
        SCOPED_TRACE(testing::Message() << "threads " << threads << (way.ThroughOpenMp ? " (OpenMP)" : "")
                                        << (way.Schedule == TLxSchedule::Static ? " static" : " dynamic")
                                        << ", size " << size);
        std::unique_ptr<std::atomic<int>[]> visits(new std::atomic<int>[size + 1]());
        std::atomic<int> badThread{0};
        EXPECT_TRUE(LxParallelItems(size, run, [&](int64_t I, int Thread) {
          visits[I].fetch_add(1);
          if (Thread < 0 || Thread >= threads)
            badThread.fetch_add(1);
        }));
        for (int64_t i = 0; i < size; ++i)
          ASSERT_EQ(visits[i].load(), 1) << "item " << i;
        EXPECT_EQ(badThread.load(), 0);

        for (const int32_t band : {1, 3, 8}) {
          std::unique_ptr<std::atomic<int>[]> rows(new std::atomic<int>[size + 1]());
          std::atomic<int> badBand{0};
          EXPECT_TRUE(LxParallelRows(static_cast<int32_t>(size), band, run, [&](int32_t Y0, int32_t Y1) {
            // Bands start on a multiple of Band and only the last is shorter.
            if (Y0 % band != 0 || Y1 <= Y0 || (Y1 - Y0 != band && Y1 != size))
              badBand.fetch_add(1);
            for (int32_t y = Y0; y < Y1; ++y)
              rows[y].fetch_add(1);
          }));
          for (int64_t y = 0; y < size; ++y)
            ASSERT_EQ(rows[y].load(), 1) << "band " << band << ", row " << y;
          EXPECT_EQ(badBand.load(), 0) << "band " << band;
        }
      }
    }
}

TEST(LxParallelTest, BelowTheThresholdEverythingRunsOnTheCallingThread)
{
  const std::thread::id caller = std::this_thread::get_id();
  struct Case
  {
    int64_t Size, SerialBelow;
    bool Serial;
  };
  const Case cases[] = {{-1, 1000, true}, {999, 1000, true}, {-1, 2, false}, {1000, 1000, false}};
  for (const Case& c : cases) {
    std::atomic<int> elsewhere{0};
    EXPECT_TRUE(LxParallelItems(64, {.Threads = 7, .Size = c.Size, .SerialBelow = c.SerialBelow}, [&](int64_t, int Thread) {
      if (std::this_thread::get_id() != caller || Thread != 0)
        elsewhere.fetch_add(1);
      // Long enough that the other threads, when there are any, get their share.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }));
    if (c.Serial)
      EXPECT_EQ(elsewhere.load(), 0) << c.Size << " below " << c.SerialBelow;
#ifdef _OPENMP
    else
      EXPECT_GT(elsewhere.load(), 0) << c.Size << " below " << c.SerialBelow;
#endif
  }
}

// The meter is stepped by the calling thread only, never ahead of the finished work, and in
// all exactly by what the items are worth.
TEST(LxParallelTest, MeterIsSteppedByTheCallingThreadOnlyAndNeverAhead)
{
  const std::thread::id caller = std::this_thread::get_id();
  for (const int threads : Threads)
    for (const int64_t size : Sizes) {
      SCOPED_TRACE(testing::Message() << "threads " << threads << ", size " << size);
      std::atomic<int64_t> finished{0};
      RecordingProgress meter;
      meter.Finished = &finished;
      const auto worth = [](int64_t I) { return I % 3; };  // some items are worth nothing
      LxParallelItems(
        size, {.Threads = threads, .Progress = &meter},
        [&](int64_t I) {
          std::this_thread::sleep_for(std::chrono::microseconds(I % 5 * 20));
          finished.fetch_add(worth(I));
        },
        worth);
      int64_t total = 0;
      for (int64_t i = 0; i < size; ++i)
        total += worth(i);
      ASSERT_EQ(static_cast<int64_t>(meter.StepThreads.size()), total);
      EXPECT_EQ(meter.Resets, 0);
      for (size_t s = 0; s < meter.StepThreads.size(); ++s) {
        EXPECT_EQ(meter.StepThreads[s], caller) << "step " << s;
        EXPECT_GE(meter.FinishedAtStep[s], static_cast<int64_t>(s) + 1) << "step " << s;
      }

      // Rows: one step per row.
      RecordingProgress rowMeter;
      LxParallelRows(static_cast<int32_t>(size), 4, {.Threads = threads, .Progress = &rowMeter}, [](int32_t, int32_t) {});
      EXPECT_EQ(static_cast<int64_t>(rowMeter.StepThreads.size()), size);
      for (const std::thread::id& id : rowMeter.StepThreads)
        EXPECT_EQ(id, caller);
    }
}

// Work that reports part of its piece as it goes, through a meter of its own.
TEST(LxParallelTest, StepsAddedFromAnyThreadReachTheMeterFromTheCallingThread)
{
  const std::thread::id caller = std::this_thread::get_id();
  for (const int threads : Threads) {
    RecordingProgress progress;
    TLxParallelMeter meter(&progress);
    LxParallelItems(40, {.Threads = threads}, [&](int64_t I) {
      for (int part = 0; part < 3; ++part) {
        std::this_thread::sleep_for(std::chrono::microseconds(I % 4 * 10));
        meter.Add(part + 1);
      }
    });
    meter.Finish();
    EXPECT_EQ(progress.StepThreads.size(), 40u * 6) << threads;
    for (const std::thread::id& id : progress.StepThreads)
      ASSERT_EQ(id, caller) << threads;
  }
}

TEST(LxParallelTest, CancelLeavesTheRemainingPiecesUndone)
{
  constexpr int64_t Items = 200, CancelAt = 20;
  for (const Way& way : Ways)
    for (const int threads : Threads) {
      SCOPED_TRACE(testing::Message() << "threads " << threads << (way.ThroughOpenMp ? " (OpenMP)" : "")
                                      << (way.Schedule == TLxSchedule::Static ? " static" : " dynamic"));
      ThreadCount count(way.ThroughOpenMp ? threads : 1);
      std::atomic<bool> cancel{false};
      std::atomic<int64_t> done{0};
      RecordingProgress meter;
      const TLxParallelRun run{.Threads = way.ThroughOpenMp ? 0 : threads, .Schedule = way.Schedule,
                               .Progress = &meter, .Cancel = &cancel};
      const bool complete = LxParallelItems(Items, run, [&](int64_t I) {
        if (I == CancelAt)
          cancel.store(true);
        done.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      });
      EXPECT_FALSE(complete);
      // Pieces already begun on other threads finish; none begins after the flag is seen.
      if (threads == 1)
        EXPECT_EQ(done.load(), CancelAt + 1);
      else
        EXPECT_LT(done.load(), Items);
      // Only finished pieces are stepped.
      EXPECT_EQ(static_cast<int64_t>(meter.StepThreads.size()), done.load());
    }

  // Cancelled before the start: nothing runs.
  std::atomic<bool> cancel{true};
  int ran = 0;
  EXPECT_FALSE(LxParallelRows(100, 8, {.Threads = 2, .Cancel = &cancel}, [&](int32_t, int32_t) { ++ran; }));
  EXPECT_EQ(ran, 0);
  cancel.store(false);
  EXPECT_TRUE(LxParallelRows(100, 8, {.Threads = 2, .Cancel = &cancel}, [&](int32_t, int32_t) {}));
}

}  // namespace
