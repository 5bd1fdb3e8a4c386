#include "textio/text_input.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <unordered_map>

#include "platform/descriptors.h"
#include "platform/output_file.h"
#include "textio/byte_scan.h"
#include "textio/kernels.h"

namespace kav {
namespace {

// The standard input has been opened (or copied), so that later opens deliver nothing.
bool standardInputTaken = false;

// A copy of an input that cannot be read twice, made by `holdStandardInput` or `holdInput`:
// its range of the held file, the opens left to read it, the opens of it not yet closed, and
// the failure that ended the copy.
struct HeldCopy {
  uint64_t offset = 0;
  uint64_t length = 0;
  int opensLeft = 0;
  int readersOpen = 0;
  int error = 0;
};

// The copies held at a time, all in one unnamed temporary file.
struct HeldInputs {
  int fd = -1;       // the held file, open while any copy's space is in use
  uint64_t end = 0;  // where the next copy begins
  uint64_t lastId = 0;
  std::unordered_map<uint64_t, HeldCopy> copies;     // every copy whose space is in use
  std::unordered_map<std::string, uint64_t> byPath;  // the copies with opens left, by host path
  uint64_t standardInput = 0;                        // the standard input's, with opens left
};

// Never destroyed, so that an input closed while the process ends still finds it.
HeldInputs& heldInputs() {
  static HeldInputs* inputs = new HeldInputs;
  return *inputs;
}

/// Forgets the copy `id`, whose opens are all used and closed, and gives its space back: the
/// whole held file once it was the last copy.
void dropCopy(uint64_t id) {
  HeldInputs& held = heldInputs();
  auto found = held.copies.find(id);
  if (found == held.copies.end()) return;
  const HeldCopy copy = found->second;
  held.copies.erase(found);
  if (held.copies.empty()) {
    ::close(held.fd);
    held.fd = -1;
    held.end = 0;
    return;
  }
  if (copy.length > 0) releaseFileBytes(held.fd, copy.offset, copy.length);
  // The next copy may take the space of one that ended the file.
  if (copy.offset + copy.length == held.end) held.end = copy.offset;
}

/// Copies what is left of `from` into the held file, to be read by the next `reads` opens of
/// `hostPath` (empty: of the standard input), and closes `from`. False, with nothing read, when
/// no held file can be had.
bool holdCopy(int from, const std::string& hostPath, InputReader reader, int reads) {
  if (reader == nullptr) reader = readSome;
  HeldInputs& held = heldInputs();
  if (held.fd < 0) {
    held.fd = openUnnamedFile(temporaryDirectory(), 0600);
    if (held.fd < 0) {
      ::close(from);
      return false;
    }
    held.end = 0;
  }
  HeldCopy copy = {held.end, 0, reads, 0, 0};
  // The offset is shared with the descriptors of the opens of other copies: the copy is
  // written from where it begins.
  if (!seekFile(held.fd, copy.offset)) copy.error = errno != 0 ? errno : EIO;
  std::unique_ptr<char[]> buffer(new char[TextInput::kBlockSize]);
  while (copy.error == 0) {
    ssize_t got = reader(from, buffer.get(), TextInput::kBlockSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) copy.error = errno != 0 ? errno : EIO;
    if (got <= 0) break;
    // Bytes of a write that failed part-way are not the copy's: the next copy writes over them.
    if (!writeAll(held.fd, buffer.get(), static_cast<size_t>(got))) {
      copy.error = errno != 0 ? errno : EIO;
      break;
    }
    copy.length += static_cast<uint64_t>(got);
  }
  ::close(from);
  held.end = copy.offset + copy.length;
  uint64_t id = ++held.lastId;
  held.copies.emplace(id, copy);
  if (hostPath.empty()) {
    held.standardInput = id;
  } else {
    held.byPath[hostPath] = id;
  }
  return true;
}

}  // namespace

bool TextInput::openHeld(bool standardInput, const std::string& hostPath) {
  HeldInputs& held = heldInputs();
  uint64_t id = held.standardInput;
  if (!standardInput) {
    if (held.byPath.empty()) return false;
    auto found = held.byPath.find(hostPath);
    id = found != held.byPath.end() ? found->second : 0;
  }
  if (id == 0) return false;
  HeldCopy& copy = held.copies[id];
  bool last = --copy.opensLeft == 0;
  if (last) {
    if (standardInput) {
      held.standardInput = 0;
    } else {
      held.byPath.erase(hostPath);
    }
  }
  int fd = duplicateForReading(held.fd);
  if (fd < 0) {
    ended_ = true;  // the copy is lost to this open, which delivers nothing
    if (last && copy.readersOpen == 0) dropCopy(id);
    return true;
  }
  start(fd);
  heldCopy_ = id;
  heldOffset_ = copy.offset;
  limit_ = copy.length;
  ++copy.readersOpen;
  if (last) errorAtEnd_ = copy.error;
  return true;
}

TextInput::TextInput(InputReader reader)
    : readInput_(reader != nullptr ? reader : readSome),
      block_(new char[kBlockSize + kSlack]()), carry_(new char[kLongestLine + kSlack]()) {}

TextInput::~TextInput() {
  close();
}

bool TextInput::open(const std::string& hostPath) {
  close();
  if (openHeld(false, hostPath)) return fd_ >= 0;
  int fd = openForReading(hostPath);
  if (fd < 0) return false;
  start(fd);
  return true;
}

bool TextInput::openStandardInput() {
  close();
  if (openHeld(true, {})) return fd_ >= 0;
  int fd = duplicateForReading(STDIN_FILENO);
  if (fd < 0) return false;
  start(fd);
  // What the first reader left unread (after a Ctrl-Z, say) belongs to no later one.
  ended_ = standardInputTaken;
  standardInputTaken = true;
  return true;
}

bool TextInput::holdStandardInput(InputReader reader, int reads) {
  if (standardInputTaken || reads <= 0) return true;
  int from = duplicateForReading(STDIN_FILENO);
  if (from < 0) return true;  // nothing to read: every open fails alike
  if (!holdCopy(from, {}, reader, reads)) return false;
  standardInputTaken = true;
  return true;
}

bool TextInput::isHeld(const std::string& hostPath) {
  return heldInputs().byPath.count(hostPath) != 0;
}

bool TextInput::holdInput(const std::string& hostPath, InputReader reader, int reads) {
  if (reads <= 0 || heldInputs().byPath.contains(hostPath)) return true;
  int from = openForReading(hostPath);
  if (from < 0) return true;  // every open fails alike
  if (isRegularFile(from)) {
    ::close(from);
    return true;
  }
  return holdCopy(from, hostPath, reader, reads);
}

void TextInput::readAtMost(uint64_t bytes) {
  if (bytes >= limit_) return;
  limit_ = bytes;
  errorAtEnd_ = 0;  // the file ends here, before a failure of its copy
}

bool TextInput::modificationTime(long long& seconds) const {
  return fd_ >= 0 && kav::modificationTime(fd_, seconds);
}

void TextInput::start(int fd) {
  fd_ = fd;
  position_ = end_ = 0;
  window_ = kNoWindow;
  ended_ = false;
  error_ = errorAtEnd_ = 0;
  taken_ = heldOffset_ = heldCopy_ = 0;
  limit_ = kNoLimit;
  keepInnerCtrlZ_ = heldCtrlZ_ = false;
  watchPlain_ = blockPlain_ = linePlain_ = false;
}

void TextInput::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (heldCopy_ != 0) {
    HeldInputs& held = heldInputs();
    auto found = held.copies.find(heldCopy_);
    if (found != held.copies.end() && --found->second.readersOpen == 0 &&
        found->second.opensLeft == 0) {
      dropCopy(heldCopy_);
    }
    heldCopy_ = 0;
  }
}

ssize_t TextInput::readRaw(char* data, size_t size) {
  uint64_t left = limit_ > taken_ ? limit_ - taken_ : 0;
  if (left < size) size = static_cast<size_t>(left);
  if (size == 0) return 0;
  // The descriptor shares its offset with the held file's others.
  if (heldCopy_ != 0 && !seekFile(fd_, heldOffset_ + taken_)) return -1;
  ssize_t got = readInput_(fd_, data, size);
  if (got > 0) taken_ += static_cast<uint64_t>(got);
  return got;
}

bool TextInput::refill() {
  position_ = end_ = 0;
  window_ = kNoWindow;
  while (!ended_) {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
      ended_ = true;
      return false;
    }
    // A Ctrl-Z held back from the block before goes first, when anything follows it.
    char* data = block_.get();
    const size_t held = heldCtrlZ_ ? 1 : 0;
    ssize_t got = readRaw(data + held, kBlockSize - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A Ctrl-Z held back goes unseen: it was the input's last byte, or the last before a
      // read that failed, where the text ends.
      ended_ = true;
      if (got < 0) error_ = errno != 0 ? errno : EIO;
      if (got == 0) error_ = errorAtEnd_;
      return false;
    }
    if (held != 0) data[0] = '\x1A';
    heldCtrlZ_ = false;
    size_t size = static_cast<size_t>(got) + held;
    if (!keepInnerCtrlZ_) {
      if (void* ctrlZ = std::memchr(data, 0x1A, size)) {
        size = static_cast<size_t>(static_cast<char*>(ctrlZ) - data);
        ended_ = true;
      }
    } else if (data[size - 1] == 0x1A) {
      heldCtrlZ_ = true;
      --size;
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

void TextInput::scanWindow(size_t at) {
  window_ = at & ~(kWindow - 1);
  const char* data = block_.get() + window_;
  newlines_ = stops_ = 0;
  for (unsigned i = 0; i < kWindow; i += 16) {
    newlines_ |= uint64_t{matchesIn16<'\n'>(data + i)} << i;
    stops_ |= uint64_t{matchesIn16<'\0', '\f'>(data + i)} << i;
  }
}

namespace {

/// The end of the run of lines of `readWholeLines` in the block's bytes [`position`, `end`),
/// scanned in windows of 64 aligned to 64, with the compares of `kWidth`.
enum class Width { kBytes, kSse2, kWide };
template <Width kWidth>
[[gnu::always_inline]] inline size_t findRun(const char* block, size_t position, size_t end,
                                             size_t limit, size_t atLeast, size_t mostLines,
                                             size_t& count, uint32_t* cuts, size_t& cutCount) {
  constexpr size_t kWindow = 64;
  size_t lineStart = position;  // where the line after the run's last one begins
  // Cuts the line at `lineStart` after `limit` characters while that part ends by `before`.
  auto cutBefore = [&](size_t before) {
    while (lineStart + limit <= before) {
      lineStart += limit;
      cuts[cutCount++] = static_cast<uint32_t>(lineStart - position);
      ++count;
    }
  };
  // Each window is looked at once: the gap from the last line's end before it to its first
  // newline tells whether a line is too long (within a window no line is), its first NUL or
  // form feed ends the run before the line that holds it. Bytes before the line's start or
  // after the block's end count for nothing.
  const size_t enough = position + atLeast;
  for (size_t window = position & ~(kWindow - 1);
       window < end && lineStart < enough && count < mostLines; window += kWindow) {
    bool anyStops;
    uint64_t newlines;
#if defined(KAV_WIDE_NEWLINES)
    if constexpr (kWidth == Width::kWide) {
      newlines = newlinesIn64Wide(block + window, anyStops);
    } else
#endif
        if constexpr (kWidth == Width::kBytes) {
      newlines = newlinesIn64Bytes(block + window, anyStops);
    } else {
      newlines = newlinesIn64(block + window, anyStops);
    }
    uint64_t stops = 0;
    if (anyStops) {
      for (unsigned i = 0; i < kWindow; i += 16) {
        stops |= uint64_t{matchesIn16<'\0', '\f'>(block + window + i)} << i;
      }
    }
    size_t windowEnd = window + kWindow;
    if (window < position || end < windowEnd) {
      uint64_t inBlock = ~uint64_t{0};
      if (window < position) inBlock <<= position - window;
      if (end < windowEnd) {
        inBlock &= (uint64_t{1} << (end - window)) - 1;
        windowEnd = end;
      }
      newlines &= inBlock;
      stops &= inBlock;
    }
    size_t stop = windowEnd;
    if (stops != 0) {
      stop = window + static_cast<size_t>(__builtin_ctzll(stops));
      newlines &= (stops & (0 - stops)) - 1;  // the newlines before the first stop
    }
    if (newlines != 0) {
      size_t first = window + static_cast<size_t>(__builtin_ctzll(newlines));
      if (cuts != nullptr) cutBefore(first);
      if (first - lineStart >= limit) break;
      count += kWidth == Width::kWide ? static_cast<size_t>(__builtin_popcountll(newlines))
                                      : countBits(newlines);
      lineStart = window + kWindow - static_cast<size_t>(__builtin_clzll(newlines));
    }
    if (cuts != nullptr) {
      cutBefore(stop);
    } else if (newlines == 0 && windowEnd - lineStart >= limit) {
      break;
    }
    if (stops != 0) break;
  }
  return lineStart;
}

#if defined(KAV_WIDE_NEWLINES)
__attribute__((target("avx2,popcnt"))) size_t findRunWide(const char* block, size_t position,
                                                          size_t end, size_t limit, size_t atLeast,
                                                          size_t mostLines, size_t& count,
                                                          uint32_t* cuts, size_t& cutCount) {
  return findRun<Width::kWide>(block, position, end, limit, atLeast, mostLines, count, cuts,
                               cutCount);
}
#endif

size_t findRunNarrow(const char* block, size_t position, size_t end, size_t limit, size_t atLeast,
                     size_t mostLines, size_t& count, uint32_t* cuts, size_t& cutCount) {
  return findRun<Width::kSse2>(block, position, end, limit, atLeast, mostLines, count, cuts,
                               cutCount);
}

size_t findRunBytes(const char* block, size_t position, size_t end, size_t limit, size_t atLeast,
                    size_t mostLines, size_t& count, uint32_t* cuts, size_t& cutCount) {
  return findRun<Width::kBytes>(block, position, end, limit, atLeast, mostLines, count, cuts,
                                cutCount);
}

}  // namespace

std::string_view TextInput::readWholeLines(size_t limit, size_t atLeast, size_t mostLines,
                                           size_t& lines, uint32_t* cuts, size_t& cutCount) {
  lines = cutCount = 0;
  if (position_ == end_ && !refill()) return {};
  const char* block = block_.get();
  size_t count = 0;
  const Kernels& offered = kernels();
  auto findRunOffered = offered.sse2 ? findRunNarrow : findRunBytes;
#if defined(KAV_WIDE_NEWLINES)
  if (offered.avx2) findRunOffered = findRunWide;
#endif
  size_t runEnd =
      findRunOffered(block, position_, end_, limit, atLeast, mostLines, count, cuts, cutCount);
  std::string_view run(block + position_, runEnd - position_);
  position_ = runEnd;
  lines = count;
  linePlain_ = blockPlain_;
  return run;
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
  if (take == limit) {
    stop = block + (mark < scanEnd ? mark : scanEnd);
    return std::string_view(start, take);
  }

  // The line goes on in the next block: gather it where the next read cannot overwrite it.
  linePlain_ = false;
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
