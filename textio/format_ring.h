// The one scheduler of a run: a ring of slots in document order. The thread that reads the
// input fills the slots in turn, each with bytes of the document or with a job whose bytes a
// formatting thread makes. The formatting threads take the jobs in order, several at once; the
// reader then finishes each formatted job in order (it decides what only the order can tell,
// such as where page images begin); the writer's thread writes the slots in order and frees
// them. One mutex guards the ring, and each thread that waits, waits on a condition of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/document_sink.h"

namespace kav {

/// A part of the document made apart from the reader.
class FormatJob {
 public:
  /// Makes the job's text, on a formatting thread (on the reader's when there is none).
  virtual void format() = 0;
  /// Completes the formatted job on the reader's thread, in document order.
  virtual void finish() = 0;
  /// The texts the job adds to the document, in order, once finished: the writer's thread reads
  /// them until the job's slot is written.
  virtual std::span<const std::string_view> pieces() const = 0;
  /// Whether every line of those texts is short enough already for a structured document (see
  /// DocumentSink::writeShortLines).
  virtual bool shortLines() const { return false; }

 protected:
  ~FormatJob() = default;
};

class FormatRing {
 public:
  /// Slots of the ring: every formatting thread may hold a job while the reader fills the
  /// next slots and the writer's thread writes the oldest.
  static constexpr size_t kSlots = 10;
  /// Formatting threads at most.
  static constexpr int kMostFormatters = 6;
  /// Texts the writer's thread hands the sink at once at most.
  static constexpr size_t kMostPieces = 1024;
  static_assert(kMostFormatters + 2 <= static_cast<int>(kSlots),
                "each formatting thread can hold a job while the reader fills a slot and the "
                "writer's thread writes one");

  /// A buffer of document bytes: its first `size` bytes are the text.
  struct Buffer {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t size = 0;
  };

  /// Writes the document to `sink` on a thread of its own, or on the reader's when none can be
  /// had. `failing` is set, by whichever thread writes, at the first failed write: all that
  /// follows is dropped.
  FormatRing(DocumentSink& sink, std::atomic<bool>& failing);
  FormatRing(const FormatRing&) = delete;
  FormatRing& operator=(const FormatRing&) = delete;
  /// Writes what is queued and ends the threads (see `finish`).
  ~FormatRing();

  /// Starts up to `formatters` formatting threads (at most kMostFormatters; -1: as many as the
  /// processors spare), once; later calls change nothing. With none, the reader formats each
  /// job as it queues it.
  void startFormatters(int formatters);

  /// The formatting threads that run (the reader's view: it starts them).
  size_t formatters() const { return formatters_.size(); }

  /// Queues `buffer` to be written, and returns an empty buffer of its capacity in its place.
  /// Waits while every slot is in use.
  Buffer pushBytes(Buffer buffer);
  /// Queues `job` to be formatted, finished and written; returns its place in the document.
  /// Waits while every slot is in use. Without formatting threads the reader formats it, now. A
  /// `complete` job needs no finishing: it is written as soon as it is formatted.
  unsigned long long pushJob(FormatJob& job, bool complete);
  /// Finishes the jobs that are formatted, in order, up to the first that is not.
  void finishFormatted();
  /// Finishes every job queued, waiting for their formatting.
  void finishAll();
  /// Waits until the slot at `place` has been written (or dropped).
  void awaitWritten(unsigned long long place);

  /// Writes everything queued and ends the threads. Later calls do nothing.
  void finish();

  /// Whether a write failed, and why (valid once `finish` returned).
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

 private:
  // A slot of bytes is ready as it is queued; a job is queued, formatting, formatted (to be
  // finished by the reader) and ready, or ready as soon as it is formatted when complete.
  enum class State { kFree, kJob, kFormatting, kFormatted, kReady };
  struct Slot {
    State state = State::kFree;
    Buffer bytes;
    FormatJob* job = nullptr;
    bool complete = false;  // the job needs no finishing
  };

  Slot& slotAt(unsigned long long place) { return slots_[place % kSlots]; }
  /// With the lock, on the reader's thread: waits until `done()`, finishing the jobs in order as
  /// they are formatted meanwhile.
  template <class Done>
  void readerAwait(std::unique_lock<std::mutex>& lock, Done done);
  /// With the lock: waits until a slot is free.
  void awaitFreeSlot(std::unique_lock<std::mutex>& lock);
  /// With the lock: finishes the next slot in order, a formatted job. False when it is not.
  bool finishNext(std::unique_lock<std::mutex>& lock);
  /// With the lock: a job is formatted.
  void formatted(Slot& slot);
  /// With the lock: moves `finished_` past the slots that are ready.
  void advanceReady();
  /// With the lock: writes the slots ready from `written_` on (the writer's thread, or the
  /// reader's when there is no such thread).
  void writeReady(std::unique_lock<std::mutex>& lock);
  /// With the lock: moves `taken_` past the bytes that follow it, so that it stands at the
  /// next job to take (or at `pushed_`) and never behind a slot written and reused.
  void passOverBytes() {
    while (taken_ < pushed_ && slotAt(taken_).state != State::kJob) ++taken_;
  }
  void formatterLoop();
  void writerLoop();
  /// With the lock: marks a change that a thread may wait for (see `await`).
  static void signal(std::atomic<unsigned>& changes) {
    changes.fetch_add(1, std::memory_order_release);
  }
  /// With the lock: waits on `waiting` until `ready()`. Where processors are to spare, the
  /// thread first watches `changes` (what its condition depends on) without the lock for about
  /// 50 microseconds: work comes soon while the document goes on, and a thread that finds it so
  /// needs no system call to wake it. The only place where a thread of the ring spins.
  template <class Ready>
  void await(std::unique_lock<std::mutex>& lock, std::condition_variable& waiting,
             const std::atomic<unsigned>& changes, Ready ready);

  DocumentSink& sink_;
  std::atomic<bool>& failing_;
  std::mutex mutex_;
  std::condition_variable jobQueued_;     // formatting threads: a job was queued, or the end
  std::condition_variable slotReady_;     // the writer's thread: a slot is ready, or the end
  std::condition_variable readerWakes_;   // the reader: a job was formatted, or slots written
  // Changed with the lock held, watched without it: a job queued (or the end), a slot ready
  // (or the end), a job formatted or slots written.
  std::atomic<unsigned> queued_{0};
  std::atomic<unsigned> ready_{0};
  std::atomic<unsigned> progress_{0};
  bool spins_ = false;                    // more than one processor: waits spin first
  Slot slots_[kSlots];
  // Places in the document, each counting slots from the first: every slot before `written_`
  // is written, before `finished_` ready to write, before `taken_` taken by a formatting thread
  // (or passed over: bytes), before `pushed_` filled by the reader.
  unsigned long long pushed_ = 0;
  unsigned long long taken_ = 0;
  unsigned long long finished_ = 0;
  unsigned long long written_ = 0;
  bool readerWaits_ = false;  // the reader waits for a formatted job or a written slot
  bool stopping_ = false;
  bool ended_ = false;  // finish has run
  bool failed_ = false;
  std::string failure_;
  std::vector<Buffer> spare_;               // free buffers, reserved so that no lock allocates
  std::vector<std::string_view> writing_;   // the writer's texts, reserved likewise
  std::thread writer_;
  bool direct_ = false;  // no writer's thread: the reader writes
  bool formattersStarted_ = false;
  std::vector<std::thread> formatters_;
};

/// The threads that may format text beside the one that reads it and the one that writes the
/// document: one less than the processors, at most `most`, 0 on a single processor.
int spareProcessors(int most);

}  // namespace kav
