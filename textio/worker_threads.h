// A few threads of the program's own that run numbered jobs handed to them, several at once,
// while the thread that hands them over waits for each in its turn.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kav {

/// Calls `waiting` until it returns false or about 50 microseconds have passed: a thread that
/// expects work to come soon looks for it a while before it sleeps, so that handing the work
/// over needs no system call to wake it.
template <class Waiting>
void spinWhile(Waiting waiting) {
  auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  while (true) {
    for (int i = 0; i < 64; ++i) {
      if (!waiting()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

/// Runs jobs 0, 1, 2, ... in the order they are handed over, on up to `threads` threads, as many
/// at once as there are threads; `run(job)` does the work of one. At most `slots` jobs may be
/// handed over and not yet awaited at any time. The threads take no signals.
class WorkerThreads {
 public:
  using Run = void (*)(void* context, unsigned long long job);

  WorkerThreads(Run run, void* context, int threads, size_t slots);
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  /// Waits for the jobs handed over and ends the threads.
  ~WorkerThreads();

  /// False when not one thread could be started: the caller then does the work itself.
  bool running() const { return !threads_.empty(); }

  /// Hands over the next job (numbered from 0 on).
  void hand();
  /// Waits until job `job`, handed over before, is done.
  void await(unsigned long long job);
  /// Whether job `job`, handed over before, is done, without waiting.
  bool done(unsigned long long job) const {
    return finished_[job % slots_].load(std::memory_order_acquire) == job + 1;
  }

 private:
  void work();

  Run run_;
  void* context_;
  size_t slots_;
  std::unique_ptr<std::atomic<unsigned long long>[]> finished_;  // per slot: its job's number + 1
  std::mutex mutex_;
  std::condition_variable handedOver_;
  std::condition_variable finishedOne_;
  // Jobs handed over: changed with the lock held, looked at without it by a thread that looks
  // for work.
  std::atomic<unsigned long long> handed_{0};
  unsigned long long taken_ = 0;  // of those, jobs a thread has begun
  int idle_ = 0;                  // threads waiting for a job, asleep
  std::atomic<int> spinning_{0};  // threads looking for a job before they sleep
  bool awaiting_ = false;         // the caller waits for a job
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

/// The number of threads that may format text beside the one that reads it and the one that
/// writes the document: one less than the processors, at most `most`, 0 on a single processor.
int spareProcessors(int most);

}  // namespace kav
