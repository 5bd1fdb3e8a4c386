// Where the bytes of a document go: what a host's outputs (a file, the spooler) offer the
// document's writer.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/descriptors.h"

namespace kav {

/// Where the bytes of a document go: a file, the standard output, the spooler, NUL or memory.
class DocumentSink {
 public:
  virtual ~DocumentSink() = default;
  /// Delivers `size` bytes; false, with `failure` set, when they could not be delivered.
  virtual bool write(const char* data, size_t size) = 0;
  /// Delivers the `count` texts at `pieces`, one after the other, as `write` would.
  virtual bool writePieces(const std::string_view* pieces, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (!write(pieces[i].data(), pieces[i].size())) return false;
    }
    return true;
  }
  /// Delivers the `count` texts at `pieces` as `writePieces` does, where each begins a line and
  /// ends with a line's end, and no line is longer than a structured document's may be: a sink
  /// that folds the longer lines passes them on as they are.
  virtual bool writeShortLines(const std::string_view* pieces, size_t count) {
    return writePieces(pieces, count);
  }
  /// Finishes the sink. `complete` is false when some bytes could not be delivered, so that a
  /// sink that can still discard the document does. Returns false, with `failure` set, when
  /// what was delivered may not have arrived whole.
  virtual bool close(bool complete) = 0;
  /// Why the last failed call failed: the system's message, or a reason of the sink's own.
  const std::string& failure() const { return failure_; }

 protected:
  /// Records the system's message for the errno value `error` as the failure; returns false.
  bool fail(int error) { return fail(std::strerror(error)); }
  /// Records `reason` as the failure; returns false.
  bool fail(std::string reason) {
    failure_ = std::move(reason);
    return false;
  }

 private:
  std::string failure_;
};

/// A sink on an open file descriptor; `closeDescriptor` closes it at the end (checked).
class DescriptorSink : public DocumentSink {
 public:
  DescriptorSink(int fd, bool closeDescriptor) : fd_(fd), closeDescriptor_(closeDescriptor) {}
  bool write(const char* data, size_t size) override {
    return writeAll(fd_, data, size) || fail(errno);
  }
  bool writePieces(const std::string_view* pieces, size_t count) override {
    return writeAllOf(fd_, pieces, count) || fail(errno);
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

inline std::unique_ptr<DocumentSink> makeDescriptorSink(int fd, bool closeDescriptor) {
  return std::make_unique<DescriptorSink>(fd, closeDescriptor);
}

}  // namespace kav
