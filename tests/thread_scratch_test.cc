// Scratch objects of the thread: one per thread and call site, whole until the thread ends,
// destroyed once when it ends.
#include "platform/thread_scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace kav {
namespace {

std::atomic<int> destroyedWhole{0};
std::atomic<int> destroyedBroken{0};

// Filled by its thread; its destructor tells whether it still holds what was put in it.
struct Filled {
  std::vector<int> values;
  int sum = 0;
  ~Filled() {
    int seen = 0;
    for (int v : values) seen += v;
    (seen == sum && !values.empty() ? destroyedWhole : destroyedBroken)++;
  }
  void fill(int from) {
    for (int i = 0; i < 1000; ++i) {
      values.push_back(from + i);
      sum += from + i;
    }
  }
};

Filled& first() {
  return threadScratch<Filled>([] {});
}
Filled& second() {
  return threadScratch<Filled>([] {});
}

TEST(ThreadScratch, EachThreadAndSiteHasItsOwnObjectDestroyedWholeWhenTheThreadEnds) {
  constexpr int kThreads = 8;
  destroyedWhole = 0;
  destroyedBroken = 0;
  std::vector<const Filled*> seen(2 * kThreads);
  // The threads stay alive until all have their objects, so that no object's place is that of
  // an ended thread's object.
  std::latch allMade(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen, &allMade] {
      Filled& a = first();
      Filled& b = second();
      EXPECT_EQ(&a, &first());  // the same object each time on the same thread
      a.fill(t * 10000);
      b.fill(t * 10000 + 5000);
      seen[2 * t] = &a;
      seen[2 * t + 1] = &b;
      allMade.arrive_and_wait();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < seen.size(); ++i) {
    for (size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]);
  }
  EXPECT_EQ(destroyedWhole, 2 * kThreads);
  EXPECT_EQ(destroyedBroken, 0);
}

}  // namespace
}  // namespace kav
