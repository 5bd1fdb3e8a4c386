// The document stream: one buffered writer that every part of the PostScript writer writes
// through. It writes the document as MS-DOS text (each newline becomes CR LF), remembers the
// first failure of its sink, and reports it when the document is closed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/document_sink.h"
#include "textio/byte_scan.h"
#include "textio/format_ring.h"

namespace kav {

/// A sink that discards everything and never fails (the device NUL).
std::unique_ptr<DocumentSink> makeNullSink();
/// A sink that appends every byte to `*bytes` (for tests).
std::unique_ptr<DocumentSink> makeMemorySink(std::string* bytes);

/// Buffered writer of the document. Write errors are not reported while writing: the first one
/// stops all further delivery, and `close` reports it. A document that outgrows one buffer, or
/// that takes parts formatted apart, is delivered through a ring of slots (`FormatRing`) whose
/// thread writes one buffer while the next few are filled; a small one is delivered at `close`.
class DocumentWriter {
 public:
  explicit DocumentWriter(std::unique_ptr<DocumentSink> sink);
  /// A writer without a sink that holds all it is given, its buffer (first `capacity` bytes)
  /// growing as needed: text formatted apart (on another thread, say) for the document.
  explicit DocumentWriter(size_t capacity = kHeldSize);
  DocumentWriter(const DocumentWriter&) = delete;
  DocumentWriter& operator=(const DocumentWriter&) = delete;
  ~DocumentWriter();

  /// Writes `text`, each newline in it as CR LF.
  void write(std::string_view text) {
    const char* data = text.data();
    const char* end = data + text.size();
    while (true) {
      const char* newline = findFirstOf<'\n'>(data, end);
      appendRaw(data, static_cast<size_t>(newline - data));
      if (newline == end) return;
      appendRaw("\r\n", 2);
      data = newline + 1;
    }
  }
  /// Writes `bytes` as they are: text whose line ends are CR LF already (see `renderedText`).
  void writeRaw(std::string_view bytes) { appendRaw(bytes.data(), bytes.size()); }
  /// Writes one character (a newline as CR LF).
  void put(char c) {
    if (c == '\n') {
      appendRaw("\r\n", 2);
    } else if (used_ < capacity_) {
      buffer_[used_++] = c;
    } else {
      appendRaw(&c, 1);
    }
  }
  /// Room for `size` bytes (at most 128 KiB) at the end of the buffer, to be filled directly
  /// with text that holds no newline and handed back with `commit`.
  char* reserve(size_t size) {
    if (capacity_ - used_ < size) flush();
    return buffer_ + used_;
  }
  /// Takes the bytes filled in since `reserve`, up to `end`.
  void commit(char* end) { used_ = static_cast<size_t>(end - buffer_); }
  /// Writes `count` spaces.
  void spaces(size_t count);
  /// Writes `value` in decimal.
  void writeNumber(long long value);

  /// Hands what is buffered on for delivery (the writer's thread, started here the first
  /// time, delivers it) and continues in a free buffer, waiting for one if all are in use.
  /// A writer without a sink grows its buffer instead.
  void flush();

  /// Queues `job`, a part of the document formatted apart, after what is written so far; the
  /// text written after it follows it. With the first job, up to `formatters` threads start to
  /// format jobs (-1: as many as the processors spare; 0: each is formatted here as it is
  /// queued). With `formatHere` this one is formatted (and finished) here, now, and its text
  /// copied in place: for a small job. A `complete` job needs no finishing: it is written as
  /// soon as it is formatted. Returns the job's place, for `awaitWritten`.
  unsigned long long writeJob(FormatJob& job, int formatters, bool formatHere = false,
                              bool complete = false);
  /// The threads that format jobs: 0 until the first job that goes to them, or when none could
  /// be started.
  size_t formattingThreads() const { return ring_ ? ring_->formatters() : 0; }
  /// Finishes the jobs queued that are formatted, in order, without waiting for the others.
  void finishFormattedJobs() {
    if (ring_) ring_->finishFormatted();
  }
  /// Finishes every job queued, waiting for their formatting: what is written next follows them.
  void finishJobs() {
    if (ring_) ring_->finishAll();
  }
  /// Waits until the job at `place` has been written (its texts are no longer read).
  void awaitWritten(unsigned long long place) {
    if (ring_ && place != kWrittenHere) ring_->awaitWritten(place);
  }
  /// The place of a job formatted here: its text is in the document already.
  static constexpr unsigned long long kWrittenHere = ~0ULL;

  /// A writer without a sink: the text it holds, and the number of its bytes (of any writer:
  /// the bytes it holds that are not yet handed on).
  std::string_view heldText() const { return std::string_view(buffer_, used_); }
  size_t heldSize() const { return used_; }
  /// A writer without a sink: forgets the text it holds, keeping its buffer.
  void clearHeld() { used_ = 0; }
  /// A writer without a sink: forgets the text it holds after its first `size` bytes.
  void truncateHeld(size_t size) { used_ = size; }

  /// Has every byte not yet delivered, and all that follow, go through the sink that `wrap`
  /// makes of the writer's own. False, with nothing changed, once delivery has begun, and for a
  /// writer without a sink.
  bool wrapSink(std::unique_ptr<DocumentSink> (*wrap)(std::unique_ptr<DocumentSink>));

  /// Delivers what is buffered and closes the sink. Returns true when every byte of the
  /// document was delivered and the sink closed cleanly. Later calls return false.
  bool close();
  /// Why the document could not be written: the sink's reason for its first failure, empty
  /// while there was none.
  const std::string& failure() const { return failure_; }

  /// Set, by whichever thread delivers the document, once some of its bytes could not be
  /// delivered: all that follows is dropped, and whoever produces them may stop. Cheap to look
  /// at, from any thread; a failure of the sink's own close is not in it.
  const std::atomic<bool>& failing() const { return failing_; }

 private:
  // A buffer's worth is handed to the ring at once; with the ring's slots that bounds what is
  // queued and not yet written.
  static constexpr size_t kBufferSize = 64 * 1024;
  static constexpr size_t kHeldSize = 64 * 1024;  // the first buffer of a writer without a sink

  void appendRaw(const char* data, size_t size) {
    if (size <= capacity_ - used_) {
      std::memcpy(buffer_ + used_, data, size);
      used_ += size;
    } else {
      appendSlow(data, size);
    }
  }
  void appendSlow(const char* data, size_t size);
  // Starts the ring (and its writer's thread) the first time.
  FormatRing& ring();
  // Writes what is buffered to the sink now (a small document's close).
  void deliverDirectly();

  std::unique_ptr<DocumentSink> sink_;
  std::unique_ptr<char[]> storage_;  // the buffer being filled
  std::unique_ptr<FormatRing> ring_;  // null until the first flush or job
  char* buffer_;                     // storage_, at hand
  size_t capacity_ = kBufferSize;    // its size
  size_t used_ = 0;
  bool failed_ = false;
  bool closed_ = false;
  std::string failure_;
  std::atomic<bool> failing_{false};
};

/// The bytes that `draw(writer)` delivers through a writer of its own, CR LF and all: text
/// prepared once and written many times with `writeRaw`.
template <class Draw>
std::string renderedText(Draw draw) {
  std::string bytes;
  DocumentWriter writer(makeMemorySink(&bytes));
  draw(writer);
  writer.close();
  return bytes;
}

}  // namespace kav
