#include "platform/text_input.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace kav {

TextInput::TextInput() : block_(new char[kBlockSize]) {}

TextInput::~TextInput() {
  close();
}

bool TextInput::open(const std::string& hostPath) {
  close();
  int fd;
  do {
    fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  adopt(fd);
  return true;
}

void TextInput::adopt(int fd) {
  close();
  fd_ = fd;
  position_ = end_ = 0;
  ended_ = failed_ = false;
}

void TextInput::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TextInput::refill() {
  position_ = end_ = 0;
  while (!ended_) {
    ssize_t got = ::read(fd_, block_.get(), kBlockSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended_ = true;
      failed_ = got < 0;
      return false;
    }
    char* data = block_.get();
    size_t size = static_cast<size_t>(got);
    if (void* ctrlZ = std::memchr(data, 0x1A, size)) {
      size = static_cast<size_t>(static_cast<char*>(ctrlZ) - data);
      ended_ = true;
    }
    // Carriage returns are dropped wherever they stand.
    if (char* cr = static_cast<char*>(std::memchr(data, '\r', size))) {
      char* out = cr;
      for (char* in = cr; in < data + size; ++in) {
        if (*in != '\r') *out++ = *in;
      }
      size = static_cast<size_t>(out - data);
    }
    end_ = size;
    if (size > 0) return true;
  }
  return false;
}

size_t TextInput::readLine(char* buffer, size_t limit) {
  size_t stored = 0;
  while (stored < limit) {
    if (position_ == end_ && !refill()) break;
    const char* start = block_.get() + position_;
    size_t available = end_ - position_;
    size_t wanted = limit - stored;
    size_t take = available < wanted ? available : wanted;
    const void* newline = std::memchr(start, '\n', take);
    if (newline != nullptr)
      take = static_cast<size_t>(static_cast<const char*>(newline) - start) + 1;
    std::memcpy(buffer + stored, start, take);
    stored += take;
    position_ += take;
    if (newline != nullptr) break;
  }
  if (failed_) stored = 0;
  buffer[stored] = '\0';
  return stored;
}

}  // namespace kav
