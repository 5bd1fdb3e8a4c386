#include "platform/text_input.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kav {
namespace {

/// The first newline in [`p`, `end`), or null; the block's slack lets the scan read 16 bytes at
/// a time past `end`.
const char* findNewline(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  for (; p < end; p += 16) {
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), newline)));
    if (end - p < 16) mask &= (1u << (end - p)) - 1;
    if (mask != 0) return p + __builtin_ctz(mask);
  }
  return nullptr;
#else
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
#endif
}

}  // namespace

TextInput::TextInput()
    : block_(new char[kBlockSize + kSlack]()), carry_(new char[kLongestLine + kSlack]()) {}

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

std::string_view TextInput::readLine(size_t limit) {
  if (position_ == end_ && !refill()) return {};
  const char* start = block_.get() + position_;
  size_t available = end_ - position_;
  size_t take = available < limit ? available : limit;
  if (const char* newline = findNewline(start, start + take)) {
    take = static_cast<size_t>(newline - start) + 1;
    position_ += take;
    return std::string_view(start, take);
  }
  position_ += take;
  if (take == limit) return std::string_view(start, take);

  // The line goes on in the next block: gather it where the next read cannot overwrite it.
  char* line = carry_.get();
  std::memcpy(line, start, take);
  size_t stored = take;
  while (stored < limit && refill()) {
    start = block_.get();
    take = end_ < limit - stored ? end_ : limit - stored;
    const void* newline = std::memchr(start, '\n', take);
    if (newline != nullptr)
      take = static_cast<size_t>(static_cast<const char*>(newline) - start) + 1;
    std::memcpy(line + stored, start, take);
    stored += take;
    position_ = take;
    if (newline != nullptr) break;
  }
  std::memset(line + stored, 0, kSlack);
  if (failed_) return {};
  return std::string_view(line, stored);
}

}  // namespace kav
