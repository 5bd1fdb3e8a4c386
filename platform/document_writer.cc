#include "platform/document_writer.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "platform/descriptors.h"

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

DocumentWriter::DocumentWriter(std::unique_ptr<DocumentSink> sink)
    : sink_(std::move(sink)), buffer_(new char[kBufferSize]) {}

DocumentWriter::~DocumentWriter() = default;

void DocumentWriter::flush() {
  if (used_ > 0 && !failed_ && !sink_->write(buffer_.get(), used_)) {
    failed_ = true;
    failure_ = sink_->failure();
  }
  used_ = 0;
}

void DocumentWriter::appendSlow(const char* data, size_t size) {
  while (size > 0) {
    if (used_ == kBufferSize) flush();
    size_t room = kBufferSize - used_;
    size_t part = size < room ? size : room;
    std::memcpy(buffer_.get() + used_, data, part);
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
    std::memset(buffer_.get() + used_, ' ', part);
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
  flush();
  bool closedCleanly = sink_->close(!failed_);
  if (!closedCleanly && !failed_) failure_ = sink_->failure();
  return closedCleanly && !failed_;
}

DocumentWriter& standardOutputDocument() {
  static DocumentWriter writer(makeDescriptorSink(STDOUT_FILENO, true));
  return writer;
}

}  // namespace kav
