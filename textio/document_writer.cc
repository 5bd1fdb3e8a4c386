/*
 * Gathers document text in one buffer and passes it on to a sink in order. A full buffer is traded
 * through flush for an empty one from the ring, which is created on first need. A document that
 * never needs the ring is written to the sink directly by close. Without a sink, the same buffer
 * grows and keeps the text. Write failures reach failure() only through close.
 */
#include "textio/document_writer.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/descriptors.h"
#include "platform/interruption.h"

namespace kav {
namespace {

class NullSink : public DocumentSink {
 public:
  bool write(const char*, size_t) override { return true; }
  bool close(bool) override { return true; }
};

class MemorySink : public DocumentSink {
 public:
  explicit MemorySink(std::string* bytes) : bytes_(bytes) {}
  bool write(const char* data, size_t size) override {
    bytes_->append(data, size);
    return true;
  }
  bool close(bool) override { return true; }

 private:
  // Not owned: the string must outlive the sink.
  std::string* bytes_;
};

}  // namespace

std::unique_ptr<DocumentSink> makeNullSink() {
  return std::make_unique<NullSink>();
}

std::unique_ptr<DocumentSink> makeMemorySink(std::string* bytes) {
  return std::make_unique<MemorySink>(bytes);
}

DocumentWriter::DocumentWriter(std::unique_ptr<DocumentSink> sink)
    : sink_(std::move(sink)), storage_(new char[kBufferSize]), buffer_(storage_.get()) {}

DocumentWriter::DocumentWriter(size_t capacity)
    : storage_(new char[capacity]), buffer_(storage_.get()), capacity_(capacity) {}

DocumentWriter::~DocumentWriter() {
  // The ring writes what is left, and may set `failing_`, before the members go.
  ring_.reset();
}

FormatRing& DocumentWriter::ring() {
  if (!ring_) ring_ = std::make_unique<FormatRing>(*sink_, failing_);
  return *ring_;
}

void DocumentWriter::flush() {
  if (!sink_) {
    std::unique_ptr<char[]> larger(new char[2 * capacity_]);
    // Copied before storage_ is replaced, because buffer_ still points into the old block.
    std::memcpy(larger.get(), buffer_, used_);
    storage_ = std::move(larger);
    buffer_ = storage_.get();
    capacity_ *= 2;
    return;
  }
  if (used_ == 0) return;
  // The ring now owns the filled block, so buffer_ is stale until it is set again below.
  FormatRing::Buffer next = ring().pushBytes({std::move(storage_), capacity_, used_});
  storage_ = std::move(next.bytes);
  capacity_ = next.capacity;
  buffer_ = storage_.get();
  used_ = 0;
}

unsigned long long DocumentWriter::writeJob(FormatJob& job, int formatters, bool formatHere,
                                            bool complete) {
  if (formatHere) {
    // A small job is made here and its text copied: no thread is started or woken for it.
    if (!complete) finishJobs();
    // Jobs queued earlier were finished first, so finish() still runs in document order.
    job.format();
    if (!complete) job.finish();
    for (std::string_view piece : job.pieces()) appendRaw(piece.data(), piece.size());
    return kWrittenHere;
  }
  FormatRing& jobs = ring();
  jobs.startFormatters(formatters);
  // Text written so far must take a slot ahead of the job's.
  flush();
  return jobs.pushJob(job, complete);
}

bool DocumentWriter::wrapSink(
    std::unique_ptr<DocumentSink> (*wrap)(std::unique_ptr<DocumentSink>)) {
  // The ring keeps a reference to the sink it was built with, so the sink can't be exchanged once
  // a ring exists.
  if (!sink_ || ring_ || closed_) return false;
  sink_ = wrap(std::move(sink_));
  return true;
}

void DocumentWriter::deliverDirectly() {
  if (used_ > 0 && !failed_ && !sink_->write(buffer_, used_)) {
    failed_ = true;
    failure_ = sink_->failure();
    failing_.store(true, std::memory_order_relaxed);
  }
  used_ = 0;
}

void DocumentWriter::appendSlow(const char* data, size_t size) {
  // With 6 bytes free in a 65536-byte buffer that has a sink, 10 bytes go in as 6, a flush, then
  // 4, leaving used_ at 4.
  while (size > 0) {
    if (used_ == capacity_) flush();
    size_t room = capacity_ - used_;
    size_t part = size < room ? size : room;
    std::memcpy(buffer_ + used_, data, part);
    used_ += part;
    data += part;
    size -= part;
  }
}

void DocumentWriter::spaces(size_t count) {
  while (count > 0) {
    if (used_ == capacity_) flush();
    size_t room = capacity_ - used_;
    size_t part = count < room ? count : room;
    std::memset(buffer_ + used_, ' ', part);
    used_ += part;
    count -= part;
  }
}

void DocumentWriter::writeNumber(long long value) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  // Negated as unsigned, since the smallest long long has no positive counterpart.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  // The body runs at least once, so 0 gives one digit.
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  appendRaw(p, static_cast<size_t>(end - p));
}

bool DocumentWriter::close() {
  if (closed_) return false;
  closed_ = true;
  if (!sink_) return true;
  if (ring_) {
    flush();
    // This joins the ring's threads, so its result can then be read without the lock.
    ring_->finish();
    failed_ = ring_->failed();
    failure_ = ring_->failure();
  } else {
    deliverDirectly();
  }
  bool closedCleanly = sink_->close(!failed_);
  // An earlier write failure keeps its reason; the close error is recorded only when delivery
  // succeeded.
  if (!closedCleanly && !failed_) failure_ = sink_->failure();
  return closedCleanly && !failed_;
}


}  // namespace kav
