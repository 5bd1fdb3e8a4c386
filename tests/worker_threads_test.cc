// The threads that run numbered jobs: each job once, awaited in the order handed over.

#include "textio/worker_threads.h"

#include <gtest/gtest.h>

#include <vector>

namespace kav {
namespace {

struct Jobs {
  static constexpr size_t kSlots = 5;
  // What each slot's job did: its number, and the sum of the numbers up to it.
  unsigned long long job[kSlots] = {};
  unsigned long long sum[kSlots] = {};
  std::vector<int> runs = std::vector<int>(1000, 0);

  static void run(void* context, unsigned long long n) {
    auto& jobs = *static_cast<Jobs*>(context);
    size_t slot = n % kSlots;
    jobs.job[slot] = n;
    jobs.sum[slot] = n * (n + 1) / 2;
    ++jobs.runs[n];
  }
};

TEST(WorkerThreads, EachJobRunsOnceAndIsSeenWhenAwaited) {
  for (int threads : {1, 3, 8}) {
    Jobs jobs;
    {
      WorkerThreads workers(&Jobs::run, &jobs, threads, Jobs::kSlots);
      ASSERT_TRUE(workers.running());
      unsigned long long handed = 0, awaited = 0;
      while (awaited < 1000) {
        // As many handed over as there are slots, then the oldest awaited.
        while (handed < 1000 && handed - awaited < Jobs::kSlots) {
          workers.hand();
          ++handed;
        }
        workers.await(awaited);
        EXPECT_TRUE(workers.done(awaited));
        size_t slot = awaited % Jobs::kSlots;
        EXPECT_EQ(jobs.job[slot], awaited);
        EXPECT_EQ(jobs.sum[slot], awaited * (awaited + 1) / 2);
        ++awaited;
      }
    }
    EXPECT_EQ(jobs.runs, std::vector<int>(1000, 1)) << threads;
  }
}

TEST(WorkerThreads, JobsHandedOverAreDoneBeforeTheEnd) {
  Jobs jobs;
  {
    WorkerThreads workers(&Jobs::run, &jobs, 2, Jobs::kSlots);
    for (int i = 0; i < 4; ++i) workers.hand();
  }  // not awaited: the threads still do them before they end
  EXPECT_EQ(jobs.runs[0] + jobs.runs[1] + jobs.runs[2] + jobs.runs[3], 4);
}

TEST(WorkerThreads, NoThreadsMeansTheCallerWorks) {
  Jobs jobs;
  WorkerThreads workers(&Jobs::run, &jobs, 0, Jobs::kSlots);
  EXPECT_FALSE(workers.running());
  EXPECT_GE(spareProcessors(4), 0);
  EXPECT_LE(spareProcessors(4), 4);
  EXPECT_EQ(spareProcessors(0), 0);
}

}  // namespace
}  // namespace kav
