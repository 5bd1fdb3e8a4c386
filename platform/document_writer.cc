/*
 * Buffers a document's bytes and passes them to a sink, normally on a thread of its own. The first
 * flush starts that thread and moves the first buffer into a ring of four; later flushes hand over
 * one slot and go on with the next. When no thread can be started, the writer calls the sink
 * itself. `close` delivers what is left, ends the thread, and only then closes the sink and gives
 * the result. A writer closed before any flush never starts a thread.
 */
#include "platform/document_writer.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/descriptors.h"
#include "platform/interruption.h"

namespace kav {
namespace {

class DescriptorSink : public DocumentSink {
 public:
  DescriptorSink(int fd, bool closeDescriptor) : fd_(fd), closeDescriptor_(closeDescriptor) {}
  bool write(const char* data, size_t size) override {
    return writeAll(fd_, data, size) || fail(errno);
  }
  bool close(bool) override {
    if (!closeDescriptor_) return true;
    // Cleared before the call, so that the destructor does not close the same number again, even
    // when this close fails; by then it could belong to another file.
    closeDescriptor_ = false;
    return ::close(fd_) == 0 || fail(errno);
  }
  ~DescriptorSink() override {
    if (closeDescriptor_) ::close(fd_);
  }

 private:
  int fd_;
  bool closeDescriptor_;
};

// Accepts everything and reports success, so the writer runs its usual course with no output.
class NullSink : public DocumentSink {
 public:
  bool write(const char*, size_t) override { return true; }
  bool close(bool) override { return true; }
};

// Appends to a string the caller owns, which must outlive the sink. The appending may happen on
// the delivery thread, so the string should be read only after the writer's `close`.
class MemorySink : public DocumentSink {
 public:
  explicit MemorySink(std::string* bytes) : bytes_(bytes) {}
  bool write(const char* data, size_t size) override {
    bytes_->append(data, size);
    return true;
  }
  bool close(bool) override { return true; }

 private:
  std::string* bytes_;
};

}  // namespace

bool DocumentSink::fail(int error) {
  return fail(strerror(error));
}

bool DocumentSink::fail(std::string reason) {
  failure_ = std::move(reason);
  return false;
}

std::unique_ptr<DocumentSink> makeDescriptorSink(int fd, bool closeDescriptor) {
  return std::make_unique<DescriptorSink>(fd, closeDescriptor);
}

std::unique_ptr<DocumentSink> makeNullSink() {
  return std::make_unique<NullSink>();
}

std::unique_ptr<DocumentSink> makeMemorySink(std::string* bytes) {
  return std::make_unique<MemorySink>(bytes);
}

// The buffers rotate: the thread writes them in the order they were handed over while the
// writer fills the next free one. A few are enough to keep the disk busy; more would only hold
// more of the document in memory.
struct DocumentWriter::Delivery {
  static constexpr int kBuffers = 4;

  // Guards the sizes, counters, flags and failure text. A buffer's bytes need no lock: the slot
  // belongs to the writer until `handed` passes it, then to the thread until `written` does.
  std::mutex mutex;
  std::condition_variable changed;
  std::unique_ptr<char[]> buffers[kBuffers];
  size_t sizes[kBuffers] = {};
  // Both counters only rise, and a slot is a counter modulo `kBuffers`. With 6 handed and 4
  // written, slots 0 and 1 wait for the thread while the writer fills slot 2.
  unsigned long long handed = 0;   // buffers handed over so far
  unsigned long long written = 0;  // of those, the ones the thread is done with
  bool finishing = false;          // no more will be handed over
  bool failed = false;             // a write failed: the rest is dropped
  std::string failure;
  std::thread thread;

  void deliver(DocumentSink& sink) {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      changed.wait(lock, [this] { return written < handed || finishing; });
      // `finishing` alone does not end the loop: buffers already handed over are written first.
      if (written == handed) return;
      size_t slot = written % kBuffers;
      bool drop = failed;
      // Released during the write, so that the writer can hand over further buffers while the sink
      // is busy.
      lock.unlock();
      bool delivered = drop || sink.write(buffers[slot].get(), sizes[slot]);
      lock.lock();
      if (!delivered) {
        failed = true;
        failure = sink.failure();
      }
      // Dropped buffers count as well; otherwise a writer waiting in `flush` for a free slot would
      // hang after a failure.
      ++written;
      changed.notify_all();
    }
  }

  // Waits for the thread to write everything handed over, and ends it.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      finishing = true;
    }
    changed.notify_all();
    // After the join, `close` can read `failed` and `failure` without the lock.
    thread.join();
  }
};

DocumentWriter::DocumentWriter(std::unique_ptr<DocumentSink> sink)
    : sink_(std::move(sink)), firstBuffer_(new char[kBufferSize]), buffer_(firstBuffer_.get()) {}

DocumentWriter::~DocumentWriter() {
  // Covers a writer destroyed without `close`: destroying a joinable std::thread ends the program,
  // and the thread still uses the sink.
  if (delivery_ && delivery_->thread.joinable()) delivery_->finish();
}

void DocumentWriter::flush() {
  if (used_ == 0) return;
  // `direct_` remembers that starting a thread failed, so it is not tried again at each flush.
  if (!delivery_ && !direct_) startDelivery();
  if (!delivery_) {
    deliverDirectly();
    return;
  }
  Delivery& d = *delivery_;
  std::unique_lock<std::mutex> lock(d.mutex);
  d.sizes[d.handed % Delivery::kBuffers] = used_;
  ++d.handed;
  d.changed.notify_all();
  // Waits until the next slot is free. With 4 handed and 0 written, the next is slot 0, which the
  // thread still needs, so the writer stops until `written` reaches 1.
  d.changed.wait(lock, [&d] { return d.handed - d.written < Delivery::kBuffers; });
  buffer_ = d.buffers[d.handed % Delivery::kBuffers].get();
  used_ = 0;
}

void DocumentWriter::startDelivery() {
  delivery_ = std::make_unique<Delivery>();
  Delivery& d = *delivery_;
  // Moving the pointer leaves the memory in place, so `buffer_` stays valid and its bytes become
  // slot 0.
  d.buffers[0] = std::move(firstBuffer_);
  for (int i = 1; i < Delivery::kBuffers; ++i) d.buffers[i].reset(new char[kBufferSize]);
  // The thread takes no signals, so that their handlers run where they always ran.
  SignalsKeptFromNewThreads keptFromTheThread;
  try {
    d.thread = std::thread([&d, this] { d.deliver(*sink_); });
  } catch (const std::system_error&) {
    // No thread to be had: the writer delivers each buffer itself, as it fills.
    firstBuffer_ = std::move(d.buffers[0]);
    // Only after the first buffer has been moved back out, since this frees the ring.
    delivery_.reset();
    direct_ = true;
  }
}

void DocumentWriter::deliverDirectly() {
  // After a failure the bytes are dropped, as the thread does, and the first reason is kept.
  if (used_ > 0 && !failed_ && !sink_->write(buffer_, used_)) {
    failed_ = true;
    failure_ = sink_->failure();
  }
  used_ = 0;
}

void DocumentWriter::appendSlow(const char* data, size_t size) {
  while (size > 0) {
    // A full buffer is flushed only when more bytes arrive, so one that fills exactly at the end
    // is left for `close`. After the flush there is room again, and each round makes progress.
    if (used_ == kBufferSize) flush();
    size_t room = kBufferSize - used_;
    size_t part = size < room ? size : room;
    std::memcpy(buffer_ + used_, data, part);
    used_ += part;
    data += part;
    size -= part;
  }
}

void DocumentWriter::spaces(size_t count) {
  while (count > 0) {
    if (used_ == kBufferSize) flush();
    size_t room = kBufferSize - used_;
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
  // Negating in unsigned arithmetic also works for the smallest long long, whose magnitude does
  // not fit the signed type.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  // Digits are stored from the end backwards: -305 places 5, 0, 3, then the sign. The body runs at
  // least once, so 0 gives one digit.
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  appendRaw(p, static_cast<size_t>(end - p));
}

bool DocumentWriter::close() {
  // A second call returns false, whatever the first one returned.
  if (closed_) return false;
  closed_ = true;
  if (delivery_) {
    flush();
    delivery_->finish();
    failed_ = delivery_->failed;
    failure_ = delivery_->failure;
  } else {
    deliverDirectly();
  }
  // The sink is closed even after a failed write, and told of it, so that it can discard the
  // document.
  bool closedCleanly = sink_->close(!failed_);
  // An earlier write failure keeps its message, being the first cause.
  if (!closedCleanly && !failed_) failure_ = sink_->failure();
  return closedCleanly && !failed_;
}

// One writer for the whole process, made at the first call. Closing it also closes the standard
// output descriptor, which is how late write errors come to light.
DocumentWriter& standardOutputDocument() {
  static DocumentWriter writer(makeDescriptorSink(STDOUT_FILENO, true));
  return writer;
}

}  // namespace kav
