/*
 * Reads a descriptor in blocks, converts each block to MS-DOS text in place and hands out its
 * lines as views. scanLine takes lines straight from block_ and calls refill when the block is
 * used up; a line that runs over the block's end is gathered in carry_ instead. The newline and
 * stop bits of the current window are kept between calls, so short lines share one scan. A view
 * lasts only until a later scanLine overwrites the buffer behind it.
 */
#include "platform/text_input.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "platform/byte_scan.h"
#include "platform/descriptors.h"

namespace kav {
namespace {

// Shared by all inputs: a change also reaches those already open, at their next refill.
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
  // start clears ended_, so it has to run before the assignment below.
  start(fd);
  // What the first reader left unread (after a Ctrl-Z, say) belongs to no later one.
  ended_ = taken;
  taken = true;
  return true;
}

void TextInput::start(int fd) {
  fd_ = fd;
  position_ = end_ = 0;
  window_ = kNoWindow;
  ended_ = false;
  error_ = 0;
  watchPlain_ = blockPlain_ = linePlain_ = false;
}

void TextInput::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TextInput::refill() {
  position_ = end_ = 0;
  window_ = kNoWindow;
  // Loops because a block of nothing but carriage returns converts to no text, yet more may
  // follow.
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
    // The text before the Ctrl-Z is still handed out; ended_ only stops the next read.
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
    blockPlain_ = watchPlain_ && isPlainText(data, size);
    if (size > 0) return true;
  }
  return false;
}

// Bit n of both masks stands for the byte at window_ + n. Bytes past end_ may be scanned too, so
// scanLine checks its hits against scanEnd.
void TextInput::scanWindow(size_t at) {
  window_ = at & ~(kWindow - 1);
  const char* data = block_.get() + window_;
  newlines_ = stops_ = 0;
  for (unsigned i = 0; i < kWindow; i += 16) {
    newlines_ |= uint64_t{matchesIn16<'\n'>(data + i)} << i;
    stops_ |= uint64_t{matchesIn16<'\0', '\f'>(data + i)} << i;
  }
}

std::string_view TextInput::scanLine(size_t limit, const char*& stop) {
  if (position_ == end_ && !refill()) return {};
  const char* block = block_.get();
  const char* start = block + position_;
  size_t available = end_ - position_;
  size_t take = available < limit ? available : limit;
  size_t scanEnd = position_ + take;
  // The first newline and the first NUL or form feed from the line's start on, as far as the
  // windows looked at show them (a NUL or form feed may lie beyond the line).
  size_t newline = scanEnd, mark = scanEnd;
  for (size_t at = position_; at < scanEnd; at = window_ + kWindow) {
    if ((at & ~(kWindow - 1)) != window_) scanWindow(at);
    // With window_ 128 and at 133 the shift is 5, which drops the bytes before the line and makes
    // bit 0 position 133.
    unsigned shift = static_cast<unsigned>(at - window_);
    uint64_t stops = stops_ >> shift;
    if (mark == scanEnd && stops != 0) mark = at + static_cast<size_t>(__builtin_ctzll(stops));
    if (uint64_t newlines = newlines_ >> shift) {
      newline = at + static_cast<size_t>(__builtin_ctzll(newlines));
      break;
    }
  }
  linePlain_ = blockPlain_;
  if (newline < scanEnd) {
    take = newline + 1 - position_;
    position_ += take;
    stop = block + (mark < newline ? mark : newline + 1);
    return std::string_view(start, take);
  }
  position_ += take;
  // A line longer than limit is cut here; its rest, newline included, is left for the next call.
  if (take == limit) {
    stop = block + (mark < scanEnd ? mark : scanEnd);
    return std::string_view(start, take);
  }

  // The line goes on in the next block: gather it where the next read cannot overwrite it.
  linePlain_ = false;
  // carry_ has room for kLongestLine characters plus the slack, so limit must not exceed
  // kLongestLine.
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
  // carry_ may still hold the end of an earlier, longer line, which the padded scan must not see.
  std::memset(line + stored, 0, kSlack);
  stop = findFirstOfPadded<'\0', '\f'>(line, line + stored);
  return std::string_view(line, stored);
}

}  // namespace kav
