#include "textio/format_ring.h"

#include <chrono>
#include <system_error>

#include "platform/interruption.h"
#include "platform/process.h"

namespace kav {

// No thread waits on another that waits on it:
// - a formatting thread waits only for a job to be queued;
// - the writer's thread waits only for a slot to be ready (`finished_` beyond `written_`);
// - the reader waits for a job's formatting (a formatting thread has it, or will take it: the
//   formatting threads wait for nothing else), or for the writer's thread while slots are ready;
//   while it waits it finishes every job that is formatted, so the writer never waits for it.
// The threads ask for no memory while they hold the lock, so that a run out of memory, which
// ends the process at once from any thread, never waits for it.

template <class Ready>
void FormatRing::await(std::unique_lock<std::mutex>& lock, std::condition_variable& waiting,
                       const std::atomic<unsigned>& changes, Ready ready) {
  if (ready()) return;
  if (spins_) {
    unsigned seen = changes.load(std::memory_order_relaxed);
    lock.unlock();
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    bool same = true;
    while (same) {
      for (int i = 0; i < 64 && same; ++i) {
        same = changes.load(std::memory_order_acquire) == seen;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
      if (std::chrono::steady_clock::now() >= until) break;
    }
    lock.lock();
  }
  waiting.wait(lock, ready);
}

FormatRing::FormatRing(DocumentSink& sink, std::atomic<bool>& failing)
    : sink_(sink), failing_(failing), spins_(availableProcessors() > 1) {
  spare_.reserve(kSlots + 1);
  writing_.reserve(kMostPieces);
  // The threads take no signals, so that their handlers run where they always ran.
  SignalsKeptFromNewThreads keptFromTheThreads;
  try {
    writer_ = std::thread([this] { writerLoop(); });
  } catch (const std::system_error&) {
    direct_ = true;  // no thread to be had: the reader writes each slot as it is ready
  }
}

FormatRing::~FormatRing() {
  finish();
}

void FormatRing::startFormatters(int formatters) {
  if (formattersStarted_) return;
  formattersStarted_ = true;
  if (formatters < 0) formatters = spareProcessors(kMostFormatters);
  if (formatters > kMostFormatters) formatters = kMostFormatters;
  // Without a writer's thread there is no thread for formatting either.
  if (direct_) return;
  SignalsKeptFromNewThreads keptFromTheThreads;
  for (int i = 0; i < formatters; ++i) {
    try {
      formatters_.emplace_back([this] { formatterLoop(); });
    } catch (const std::system_error&) {
      break;  // a process limit: the threads started so far do the work
    }
  }
}

template <class Done>
void FormatRing::readerAwait(std::unique_lock<std::mutex>& lock, Done done) {
  while (!done()) {
    // Whatever is formatted is finished at once, so that the writer's thread never waits for
    // a reader that waits for it.
    if (finished_ < pushed_ && finishNext(lock)) continue;
    if (direct_ && written_ < finished_) {
      writeReady(lock);
      continue;
    }
    unsigned long long written = written_;
    readerWaits_ = true;
    await(lock, readerWakes_, progress_, [this, written, &done] {
      return done() || written_ != written ||
             (finished_ < pushed_ && slotAt(finished_).state == State::kFormatted);
    });
    readerWaits_ = false;
  }
}

void FormatRing::awaitFreeSlot(std::unique_lock<std::mutex>& lock) {
  readerAwait(lock, [this] { return pushed_ - written_ < kSlots; });
}

FormatRing::Buffer FormatRing::pushBytes(Buffer buffer) {
  std::unique_lock<std::mutex> lock(mutex_);
  awaitFreeSlot(lock);
  size_t capacity = buffer.capacity;
  Slot& slot = slotAt(pushed_++);
  slot.state = State::kReady;
  slot.bytes = std::move(buffer);
  passOverBytes();
  // Bytes are written as soon as every slot before them is ready.
  advanceReady();
  if (direct_) writeReady(lock);
  // The buffer freed last, of the writer's own size, so that no more of them are touched than
  // the document needs at once.
  Buffer free;
  if (!spare_.empty() && spare_.back().capacity == capacity) {
    free = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  if (!free.bytes) free = {std::unique_ptr<char[]>(new char[capacity]), capacity, 0};
  return free;
}

unsigned long long FormatRing::pushJob(FormatJob& job, bool complete) {
  std::unique_lock<std::mutex> lock(mutex_);
  awaitFreeSlot(lock);
  unsigned long long place = pushed_;
  Slot& slot = slotAt(pushed_++);
  slot.job = &job;
  slot.complete = complete;
  if (formatters_.empty()) {
    // The reader formats the job itself, now; the formatting threads pass it over.
    slot.state = State::kFormatting;
    passOverBytes();
    lock.unlock();
    job.format();
    lock.lock();
    formatted(slot);
  } else {
    slot.state = State::kJob;
    signal(queued_);
    jobQueued_.notify_one();
  }
  return place;
}

void FormatRing::formatted(Slot& slot) {
  if (slot.complete) {
    slot.state = State::kReady;
    advanceReady();
  } else {
    slot.state = State::kFormatted;
  }
}

void FormatRing::advanceReady() {
  unsigned long long from = finished_;
  while (finished_ < pushed_ && slotAt(finished_).state == State::kReady) ++finished_;
  if (finished_ == from) return;
  signal(ready_);
  if (!direct_) slotReady_.notify_one();
}

bool FormatRing::finishNext(std::unique_lock<std::mutex>& lock) {
  Slot& slot = slotAt(finished_);
  if (slot.state != State::kFormatted) return false;
  lock.unlock();
  slot.job->finish();
  lock.lock();
  slot.state = State::kReady;
  advanceReady();
  return true;
}

void FormatRing::finishFormatted() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (finished_ < pushed_ && finishNext(lock)) {
  }
  if (direct_) writeReady(lock);
}

void FormatRing::finishAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  readerAwait(lock, [this] { return finished_ == pushed_; });
  if (direct_) writeReady(lock);
}

void FormatRing::awaitWritten(unsigned long long place) {
  std::unique_lock<std::mutex> lock(mutex_);
  readerAwait(lock, [this, place] { return written_ > place; });
}

void FormatRing::writeReady(std::unique_lock<std::mutex>& lock) {
  // The slots from `written_` to `finished_` change no more until they are freed: they are
  // gathered and written without the lock.
  unsigned long long from = written_, to = finished_;
  if (from == to) return;
  bool delivered = !failed_;  // after a failure the rest is dropped
  lock.unlock();
  std::string reason;
  writing_.clear();
  auto add = [this, &delivered](std::string_view text) {
    if (text.empty() || !delivered) return;
    if (writing_.size() == writing_.capacity()) {
      delivered = sink_.writePieces(writing_.data(), writing_.size());
      writing_.clear();
    }
    writing_.push_back(text);
  };
  for (unsigned long long place = from; place < to && delivered; ++place) {
    Slot& slot = slotAt(place);
    if (slot.job == nullptr) {
      add(std::string_view(slot.bytes.bytes.get(), slot.bytes.size));
    } else if (slot.job->shortLines()) {
      // Written apart: the sink passes their lines on as they are.
      if (!writing_.empty()) {
        delivered = sink_.writePieces(writing_.data(), writing_.size());
        writing_.clear();
      }
      std::span<const std::string_view> texts = slot.job->pieces();
      if (delivered && !texts.empty()) {
        delivered = sink_.writeShortLines(texts.data(), texts.size());
      }
    } else {
      for (const std::string_view& text : slot.job->pieces()) add(text);
    }
  }
  if (delivered && !writing_.empty()) {
    delivered = sink_.writePieces(writing_.data(), writing_.size());
  }
  writing_.clear();
  bool newFailure = !delivered && !failed_;
  if (newFailure) {
    // Copied before the lock is taken: no memory is asked for while it is held.
    reason = sink_.failure();
    failing_.store(true, std::memory_order_relaxed);
  }
  lock.lock();
  if (newFailure) {
    failed_ = true;
    failure_.swap(reason);
  }
  for (unsigned long long place = from; place < to; ++place) {
    Slot& slot = slotAt(place);
    if (slot.job == nullptr && slot.bytes.bytes && spare_.size() < spare_.capacity()) {
      slot.bytes.size = 0;
      spare_.push_back(std::move(slot.bytes));
    }
    slot.bytes = Buffer{};
    slot.job = nullptr;
    slot.state = State::kFree;
  }
  written_ = to;
  signal(progress_);
  if (readerWaits_) readerWakes_.notify_one();
}

void FormatRing::writerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    await(lock, slotReady_, ready_, [this] { return written_ < finished_ || stopping_; });
    if (written_ == finished_) return;  // stopping, with everything written
    writeReady(lock);
  }
}

void FormatRing::formatterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (taken_ == pushed_) {
      if (stopping_) return;
      await(lock, jobQueued_, queued_, [this] { return taken_ < pushed_ || stopping_; });
      continue;
    }
    Slot& slot = slotAt(taken_++);
    slot.state = State::kFormatting;
    passOverBytes();
    lock.unlock();
    slot.job->format();
    lock.lock();
    formatted(slot);
    signal(progress_);
    if (readerWaits_) readerWakes_.notify_one();
  }
}

void FormatRing::finish() {
  if (ended_) return;
  ended_ = true;
  std::unique_lock<std::mutex> lock(mutex_);
  readerAwait(lock, [this] { return finished_ == pushed_; });
  if (direct_) writeReady(lock);
  stopping_ = true;
  signal(queued_);
  signal(ready_);
  lock.unlock();
  jobQueued_.notify_all();
  slotReady_.notify_all();
  for (std::thread& thread : formatters_) thread.join();
  if (writer_.joinable()) writer_.join();
}

int spareProcessors(int most) {
  int processors = availableProcessors();
  int spare = processors - 1;
  if (spare < 0) spare = 0;
  return spare < most ? spare : most;
}

}  // namespace kav
