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
#include "textio/worker_threads.h"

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
  std::string* bytes_;
};

}  // namespace

std::unique_ptr<DocumentSink> makeNullSink() {
  return std::make_unique<NullSink>();
}

std::unique_ptr<DocumentSink> makeMemorySink(std::string* bytes) {
  return std::make_unique<MemorySink>(bytes);
}

// The writer hands its filled buffers over in order and goes on in a free one; the thread writes
// them in that order and gives them back. What is handed over and not yet written is kept to
// less than a few buffers' worth, enough to keep the disk busy; the buffer freed last is used
// first, so that no more of them are touched than the document needs at once.
struct DocumentWriter::Delivery {
  static constexpr size_t kQueuedBytes = 512 * 1024;  // the writer waits while more is queued
  static constexpr size_t kQueueLength = 64;          // buffers queued at most
  static constexpr size_t kWakeBytes = 256 * 1024;    // queued before a sleeping thread wakes
  static constexpr size_t kMostAtOnce = 16;           // buffers written in one call at most

  struct Buffer {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t size = 0;
  };

  std::mutex mutex;
  std::condition_variable changed;
  Buffer queue[kQueueLength];
  std::vector<Buffer> spare;  // free buffers, the one freed last at the back
  // Buffers handed over so far: changed with the lock held, looked at without it by the
  // thread while it looks for work.
  std::atomic<unsigned long long> handed{0};
  unsigned long long written = 0;  // of those, the ones the thread is done with
  // The bytes queued, to be looked at without the lock.
  std::atomic<size_t> queuedBytes{0};
  bool sleeping = false;   // the thread waits for buffers, asleep
  bool finishing = false;  // no more will be handed over
  bool failed = false;     // a write failed: the rest is dropped
  std::string failure;
  std::thread thread;

  Delivery() { spare.reserve(2 * kQueueLength); }

  /// Writes what is handed over until `finish`; sets `failing` at the first failed write.
  void deliver(DocumentSink& sink, std::atomic<bool>& failing) {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      if (written == handed && !finishing) {
        unsigned long long seen = handed;
        lock.unlock();
        spinWhile([this, seen] { return handed.load(std::memory_order_acquire) == seen; });
        lock.lock();
      }
      sleeping = true;
      changed.wait(lock, [this] { return written < handed || finishing; });
      sleeping = false;
      if (written == handed) return;
      // Every buffer queued, up to a few, goes in one write.
      std::string_view pieces[kMostAtOnce];
      size_t count = 0;
      for (; count < kMostAtOnce && written + count < handed; ++count) {
        const Buffer& next = queue[(written + count) % kQueueLength];
        pieces[count] = std::string_view(next.bytes.get(), next.size);
      }
      bool drop = failed;
      lock.unlock();
      bool delivered = drop || sink.writePieces(pieces, count);
      if (!delivered) {
        // Copied before the lock is taken: no memory is asked for while it is held.
        std::string reason = sink.failure();
        failing.store(true, std::memory_order_relaxed);
        lock.lock();
        failed = true;
        failure.swap(reason);
      } else {
        lock.lock();
      }
      for (size_t i = 0; i < count; ++i) {
        Buffer& next = queue[written % kQueueLength];
        queuedBytes.fetch_sub(next.size, std::memory_order_release);
        next.size = 0;
        // Kept within the room reserved for them, so that no memory is asked for here.
        if (spare.size() < spare.capacity()) {
          spare.push_back(std::move(next));
        } else {
          next = Buffer{};
        }
        ++written;
      }
      changed.notify_all();
    }
  }

  /// Queues `buffer`, its first `size` bytes to be written, and returns a free buffer, waiting
  /// first while too much is queued. No memory is asked for while the lock is held: running
  /// out of it ends the process, which must take no lock on the way out.
  Buffer handOver(Buffer buffer) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return handed - written < kQueueLength; });
    queuedBytes.fetch_add(buffer.size, std::memory_order_release);
    size_t capacity = buffer.capacity;
    queue[handed % kQueueLength] = std::move(buffer);
    handed.fetch_add(1, std::memory_order_release);
    // A thread that sleeps is woken once there is something worth a write.
    if (!sleeping || queuedBytes.load(std::memory_order_relaxed) >= kWakeBytes) {
      changed.notify_all();
    }
    if (queuedBytes.load(std::memory_order_relaxed) > kQueuedBytes) {
      lock.unlock();
      spinWhile([this] { return queuedBytes.load(std::memory_order_acquire) > kQueuedBytes; });
      lock.lock();
      changed.wait(lock, [this] { return queuedBytes.load() <= kQueuedBytes; });
    }
    // A free buffer of the same size: the writer's own buffers fill whole, a held text's hold
    // less, and each kind goes on touching no more memory than it needs.
    for (size_t i = spare.size(); i-- > 0;) {
      if (spare[i].capacity == capacity) {
        Buffer free = std::move(spare[i]);
        spare.erase(spare.begin() + static_cast<std::ptrdiff_t>(i));
        return free;
      }
    }
    lock.unlock();
    return Buffer{std::unique_ptr<char[]>(new char[capacity]), capacity};
  }

  // Waits for the thread to write everything handed over, and ends it.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      finishing = true;
    }
    changed.notify_all();
    thread.join();
  }
};

DocumentWriter::DocumentWriter(std::unique_ptr<DocumentSink> sink)
    : sink_(std::move(sink)), storage_(new char[kBufferSize]), buffer_(storage_.get()) {}

DocumentWriter::DocumentWriter()
    : storage_(new char[kHeldSize]), buffer_(storage_.get()), capacity_(kHeldSize) {}

DocumentWriter::~DocumentWriter() {
  if (delivery_ && delivery_->thread.joinable()) delivery_->finish();
}

void DocumentWriter::flush() {
  if (!sink_) {
    std::unique_ptr<char[]> larger(new char[2 * capacity_]);
    std::memcpy(larger.get(), buffer_, used_);
    storage_ = std::move(larger);
    buffer_ = storage_.get();
    capacity_ *= 2;
    return;
  }
  if (used_ == 0) return;
  if (!delivery_ && !direct_) startDelivery();
  if (!delivery_) {
    deliverDirectly();
    return;
  }
  handOver(*this);
}

void DocumentWriter::handOver(DocumentWriter& from) {
  Delivery::Buffer next =
      delivery_->handOver({std::move(from.storage_), from.capacity_, from.used_});
  from.storage_ = std::move(next.bytes);
  from.capacity_ = next.capacity;
  from.buffer_ = from.storage_.get();
  from.used_ = 0;
}

void DocumentWriter::writeHeld(DocumentWriter& held) {
  // A small text is copied; so is every text where no thread delivers the document.
  if (!delivery_ && !direct_ && held.used_ > capacity_ - used_) startDelivery();
  if (!delivery_ || held.used_ <= kCopiedHeld) {
    appendRaw(held.buffer_, held.used_);
    held.used_ = 0;
    return;
  }
  // What this writer holds goes first; the buffer of `held` follows it as it is.
  flush();
  handOver(held);
}

bool DocumentWriter::wrapSink(
    std::unique_ptr<DocumentSink> (*wrap)(std::unique_ptr<DocumentSink>)) {
  if (!sink_ || delivery_ || direct_ || closed_) return false;
  sink_ = wrap(std::move(sink_));
  return true;
}

void DocumentWriter::startDelivery() {
  delivery_ = std::make_unique<Delivery>();
  Delivery& d = *delivery_;
  // The thread takes no signals, so that their handlers run where they always ran.
  SignalsKeptFromNewThreads keptFromTheThread;
  try {
    d.thread = std::thread([&d, this] { d.deliver(*sink_, failing_); });
  } catch (const std::system_error&) {
    // No thread to be had: the writer delivers each buffer itself, as it fills.
    delivery_.reset();
    direct_ = true;
  }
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
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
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
  if (delivery_) {
    flush();
    delivery_->finish();
    failed_ = delivery_->failed;
    failure_ = delivery_->failure;
  } else {
    deliverDirectly();
  }
  bool closedCleanly = sink_->close(!failed_);
  if (!closedCleanly && !failed_) failure_ = sink_->failure();
  return closedCleanly && !failed_;
}

DocumentWriter& standardOutputDocument() {
  static DocumentWriter writer(makeDescriptorSink(STDOUT_FILENO, true));
  return writer;
}

}  // namespace kav
