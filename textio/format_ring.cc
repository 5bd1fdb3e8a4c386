#include "textio/format_ring.h"

#include <system_error>

#include "platform/interruption.h"

namespace kav {

// No thread waits on another that waits on it:
// - a formatting thread waits only for a job to be queued;
// - the writer's thread waits only for a slot to be ready (`finished_` beyond `written_`);
// - the reader waits for a job's formatting (a formatting thread has it, or will take it: the
//   formatting threads wait for nothing else), or for the writer's thread while slots are ready,
//   never while the writer waits for it: when every slot is in use and none is ready, the reader
//   finishes the oldest job itself.
// The threads ask for no memory while they hold the lock, so that a run out of memory, which
// ends the process at once from any thread, never waits for it.

FormatRing::FormatRing(DocumentSink& sink, std::atomic<bool>& failing)
    : sink_(sink), failing_(failing) {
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

void FormatRing::awaitFreeSlot(std::unique_lock<std::mutex>& lock) {
  while (pushed_ - written_ == kSlots) {
    if (finished_ == written_) {
      // The writer's thread waits for the oldest slot: a job the reader finishes.
      finishNext(lock, true);
    } else if (direct_) {
      writeReady(lock);
    } else {
      slotWritten_.wait(lock);
    }
  }
}

FormatRing::Buffer FormatRing::pushBytes(Buffer buffer) {
  std::unique_lock<std::mutex> lock(mutex_);
  awaitFreeSlot(lock);
  size_t capacity = buffer.capacity;
  Slot& slot = slotAt(pushed_++);
  slot.state = State::kBytes;
  slot.bytes = std::move(buffer);
  passOverBytes();
  // Bytes are ready as soon as every slot before them is.
  while (finished_ < pushed_ && finishNext(lock, false)) {
  }
  if (direct_) {
    writeReady(lock);
  }
  Buffer free;
  for (size_t i = spare_.size(); i-- > 0;) {
    if (spare_[i].capacity == capacity) {
      free = std::move(spare_[i]);
      spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  lock.unlock();
  if (!free.bytes) free = {std::unique_ptr<char[]>(new char[capacity]), capacity, 0};
  return free;
}

unsigned long long FormatRing::pushJob(FormatJob& job, bool formatHere) {
  std::unique_lock<std::mutex> lock(mutex_);
  awaitFreeSlot(lock);
  unsigned long long place = pushed_;
  Slot& slot = slotAt(pushed_++);
  slot.job = &job;
  if (formatHere || formatters_.empty()) {
    // The reader formats the job itself, now; the formatting threads pass it over.
    slot.state = State::kFormatting;
    passOverBytes();
    lock.unlock();
    job.format();
    lock.lock();
    slot.state = State::kFormatted;
  } else {
    slot.state = State::kJob;
    jobQueued_.notify_one();
  }
  return place;
}

bool FormatRing::finishNext(std::unique_lock<std::mutex>& lock, bool wait) {
  Slot& slot = slotAt(finished_);
  if (slot.state == State::kBytes) {
    slot.state = State::kReady;
  } else {
    if (slot.state != State::kFormatted) {
      if (!wait) return false;
      readerWaits_ = true;
      jobFormatted_.wait(lock, [&slot] { return slot.state == State::kFormatted; });
      readerWaits_ = false;
    }
    lock.unlock();
    slot.job->finish();
    lock.lock();
    slot.state = State::kReady;
  }
  ++finished_;
  if (!direct_) slotReady_.notify_one();
  return true;
}

void FormatRing::finishFormatted() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (finished_ < pushed_ && finishNext(lock, false)) {
  }
  if (direct_) writeReady(lock);
}

void FormatRing::finishAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (finished_ < pushed_) finishNext(lock, true);
  if (direct_) writeReady(lock);
}

void FormatRing::awaitWritten(unsigned long long place) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (written_ <= place) {
    if (finished_ <= place) {
      finishNext(lock, true);
    } else if (direct_) {
      writeReady(lock);
    } else {
      slotWritten_.wait(lock);
    }
  }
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
  if (!direct_) slotWritten_.notify_all();
}

void FormatRing::writerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    slotReady_.wait(lock, [this] { return written_ < finished_ || stopping_; });
    if (written_ == finished_) return;  // stopping, with everything written
    writeReady(lock);
  }
}

void FormatRing::formatterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (taken_ == pushed_) {
      if (stopping_) return;
      jobQueued_.wait(lock);
      continue;
    }
    Slot& slot = slotAt(taken_++);
    slot.state = State::kFormatting;
    passOverBytes();
    lock.unlock();
    slot.job->format();
    lock.lock();
    slot.state = State::kFormatted;
    if (readerWaits_) jobFormatted_.notify_one();
  }
}

void FormatRing::finish() {
  if (ended_) return;
  ended_ = true;
  std::unique_lock<std::mutex> lock(mutex_);
  while (finished_ < pushed_) finishNext(lock, true);
  if (direct_) writeReady(lock);
  stopping_ = true;
  lock.unlock();
  jobQueued_.notify_all();
  slotReady_.notify_all();
  for (std::thread& thread : formatters_) thread.join();
  if (writer_.joinable()) writer_.join();
}

int spareProcessors(int most) {
  int processors = static_cast<int>(std::thread::hardware_concurrency());
  int spare = processors - 1;
  if (spare < 0) spare = 0;
  return spare < most ? spare : most;
}

}  // namespace kav
