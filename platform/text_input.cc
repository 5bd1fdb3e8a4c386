#include "platform/text_input.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "platform/byte_scan.h"
#include "platform/descriptors.h"

namespace kav {
namespace {

InputReader readInput = readSome;

}  // namespace

InputReader setInputReader(InputReader reader) {
  InputReader previous = readInput;
  readInput = reader != nullptr ? reader : readSome;
  return previous;
}

TextInput::TextInput()
    : block_(new char[kBlockSize + kSlack]()), carry_(new char[kLongestLine + kSlack]()) {}

TextInput::~TextInput() {
  close();
}

bool TextInput::open(const std::string& hostPath) {
  close();
  int fd = openForReading(hostPath);
  if (fd < 0) return false;
  start(fd);
  return true;
}

bool TextInput::openStandardInput() {
  static bool taken = false;
  close();
  int fd = duplicateForReading(STDIN_FILENO);
  if (fd < 0) return false;
  start(fd);
  // What the first reader left unread (after a Ctrl-Z, say) belongs to no later one.
  ended_ = taken;
  taken = true;
  return true;
}

void TextInput::start(int fd) {
  fd_ = fd;
  position_ = end_ = 0;
  ended_ = false;
  error_ = 0;
}

void TextInput::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TextInput::refill() {
  position_ = end_ = 0;
  while (!ended_) {
    ssize_t got = readInput(fd_, block_.get(), kBlockSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended_ = true;
      if (got < 0) error_ = errno != 0 ? errno : EIO;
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

std::string_view TextInput::readLine(size_t limit, const char*& stop) {
  if (position_ == end_ && !refill()) return {};
  const char* start = block_.get() + position_;
  size_t available = end_ - position_;
  size_t take = available < limit ? available : limit;
  const char* scanEnd = start + take;
  const char* found = findFirstOfPadded<'\n', '\0', '\f'>(start, scanEnd);
  const char* mark = nullptr;
  if (found != scanEnd && *found != '\n') {
    mark = found;
    found = findFirstOfPadded<'\n'>(found, scanEnd);
  }
  if (found != scanEnd) {
    take = static_cast<size_t>(found - start) + 1;
    position_ += take;
    stop = mark != nullptr ? mark : found + 1;
    return std::string_view(start, take);
  }
  position_ += take;
  if (take == limit) {
    stop = mark != nullptr ? mark : scanEnd;
    return std::string_view(start, take);
  }

  // The line goes on in the next block: gather it where the next read cannot overwrite it.
  char* line = carry_.get();
  std::memcpy(line, start, take);
  size_t stored = take;
  while (stored < limit && refill()) {
    start = block_.get();
    take = end_ < limit - stored ? end_ : limit - stored;
    const char* lineEnd = findFirstOfPadded<'\n'>(start, start + take);
    bool ended = lineEnd != start + take;
    if (ended) take = static_cast<size_t>(lineEnd - start) + 1;
    std::memcpy(line + stored, start, take);
    stored += take;
    position_ = take;
    if (ended) break;
  }
  std::memset(line + stored, 0, kSlack);
  stop = findFirstOfPadded<'\0', '\f'>(line, line + stored);
  return std::string_view(line, stored);
}

}  // namespace kav
