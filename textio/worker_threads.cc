#include "textio/worker_threads.h"

#include <system_error>

#include "platform/interruption.h"

namespace kav {

WorkerThreads::WorkerThreads(Run run, void* context, int threads, size_t slots)
    : run_(run),
      context_(context),
      slots_(slots),
      finished_(new std::atomic<unsigned long long>[slots]) {
  for (size_t i = 0; i < slots; ++i) finished_[i].store(0, std::memory_order_relaxed);
  // The threads take no signals, so that their handlers run where they always ran.
  SignalsKeptFromNewThreads keptFromTheThreads;
  for (int i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // a process limit: the threads started so far do the work
    }
  }
}

WorkerThreads::~WorkerThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  handedOver_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerThreads::hand() {
  std::lock_guard<std::mutex> lock(mutex_);
  handed_.fetch_add(1, std::memory_order_release);
  // A thread that looks for work takes the job without being woken; it checks, with the lock,
  // once more before it sleeps.
  if (idle_ > 0 && spinning_.load(std::memory_order_relaxed) == 0) handedOver_.notify_one();
}

void WorkerThreads::await(unsigned long long job) {
  if (done(job)) return;
  spinWhile([this, job] { return !done(job); });
  if (done(job)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  awaiting_ = true;
  finishedOne_.wait(lock, [this, job] { return done(job); });
  awaiting_ = false;
}

void WorkerThreads::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (taken_ == handed_) {
      // Jobs handed over before the end are still done.
      if (stopping_) return;
      // The next job comes soon while the work goes on: looked for a while before sleeping,
      // so that handing it over wakes nobody.
      unsigned long long seen = handed_;
      spinning_.fetch_add(1, std::memory_order_relaxed);
      lock.unlock();
      spinWhile([this, seen] { return handed_.load(std::memory_order_acquire) == seen; });
      spinning_.fetch_sub(1, std::memory_order_relaxed);
      lock.lock();
      if (taken_ < handed_ || stopping_) continue;
      ++idle_;
      handedOver_.wait(lock, [this] { return taken_ < handed_ || stopping_; });
      --idle_;
      continue;
    }
    unsigned long long job = taken_++;
    lock.unlock();
    run_(context_, job);
    finished_[job % slots_].store(job + 1, std::memory_order_release);
    lock.lock();
    if (awaiting_) finishedOne_.notify_all();
  }
}

int spareProcessors(int most) {
  int processors = static_cast<int>(std::thread::hardware_concurrency());
  int spare = processors - 1;
  if (spare < 0) spare = 0;
  return spare < most ? spare : most;
}

}  // namespace kav
