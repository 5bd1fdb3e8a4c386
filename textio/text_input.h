// Input files read as MS-DOS text: every carriage return is removed and the first Ctrl-Z ends
// the input, or, when asked, only a Ctrl-Z that is the input's last byte.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kav {

/// Reads up to `size` bytes of the open file `fd` into `buffer` as read(2) does: the count, 0 at
/// the end, or -1 with errno set.
using InputReader = ssize_t (*)(int fd, void* buffer, size_t size);

/// One open input file, read through a block buffer of its own.
class TextInput {
 public:
  /// An input that reads its files through `reader` (null: the system's read), so that tests
  /// and fuzzers can make reads fail.
  explicit TextInput(InputReader reader = nullptr);
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;
  ~TextInput();

  /// Opens the host file `hostPath` for reading. False when it cannot be opened.
  bool open(const std::string& hostPath);

  /// Opens the standard input for reading (closing the input later leaves it open). It is read
  /// once: every later open of it delivers nothing. False when it is not open for reading.
  bool openStandardInput();

  /// Makes the standard input readable `reads` times: what is left of it is copied, as it is,
  /// into the run's held file (see below), and the next `reads` opens of the standard input
  /// read that copy from its start; a read that failed while copying fails the last of them
  /// where the copy ends. Once they are used, every open delivers nothing, as after the
  /// standard input was read. True when the standard input can be read so (also when an
  /// earlier open has taken it, or it is held already: nothing changes then); false, with
  /// nothing read, when no temporary file can be had. The copy reads through `reader` (see
  /// the constructor).
  static bool holdStandardInput(InputReader reader = nullptr, int reads = 2);

  /// The same for the host file `hostPath` when it is not a regular file (a FIFO, a device, a
  /// pipe named as /dev/fd/N): the next `reads` opens of that path read the copy, later ones
  /// the path again. A regular file is left as it is, to be opened again (`readAtMost` keeps a
  /// file that grows to what was read of it before). True also when the path cannot be opened
  /// (every open fails alike) and when it is held already with opens left (nothing changes).
  ///
  /// Every input held at a time is one range of bytes of one unnamed temporary file, readable
  /// by the user alone, on one descriptor however many there are; an open of a copy takes a
  /// descriptor of its own until it is closed. The space of a copy goes back to the host once
  /// its last open is closed where the file system can (else when every copy's is). Holding
  /// and reading held copies is done on one thread at a time.
  /// Whether the next open of the host file `hostPath` reads a held copy of it.
  static bool isHeld(const std::string& hostPath);

  static bool holdInput(const std::string& hostPath, InputReader reader = nullptr,
                        int reads = 2);

  /// The bytes read from the open file so far, as they are in it, before the conversion (the
  /// carriage returns and what follows a Ctrl-Z that ends the input counted).
  uint64_t bytesTaken() const { return taken_; }

  /// After an open: the file delivers at most `bytes` bytes, as they are in it, from its
  /// start, as if it ended there, so that a file that grew since an earlier read reads what
  /// that read did (its `bytesTaken`).
  void readAtMost(uint64_t bytes);

  /// The time of the last change of the open file, in seconds since 1970 (UTC). False when it
  /// is not known.
  bool modificationTime(long long& seconds) const;

  /// The bytes read at once.
  static constexpr size_t kBlockSize = 64 * 1024;
  /// The longest line `readLine` delivers.
  static constexpr size_t kLongestLine = 512;
  /// Bytes after every line that `readLine` delivers that may be read (and ignored), so that a
  /// scan can take 16 bytes at a time.
  static constexpr size_t kSlack = 16;

  /// Reads the next line of at most `limit` characters (at most `kLongestLine`): the characters
  /// up to and including the next newline, or the next `limit` characters of a longer line, or
  /// what is left before the end. When a read fails, the line ends with what was read before
  /// it. The view lasts until the next call. Empty when nothing is left: at the end of the
  /// input, after a Ctrl-Z that ends it, or after a read that failed.
  std::string_view readLine(size_t limit) {
    const char* stop;
    return readLine(limit, stop);
  }
  /// The same, and sets `stop` to the first NUL or form feed of the line, or to its end when
  /// it holds neither: found in the same scan as the newline.
  std::string_view readLine(size_t limit, const char*& stop) {
    // The common case, without a call: the line ends in the window scanned last.
    size_t at = position_;
    if ((at & ~(kWindow - 1)) == window_) {
      unsigned shift = static_cast<unsigned>(at - window_);
      if (uint64_t newlines = newlines_ >> shift) {
        size_t newline = at + static_cast<size_t>(__builtin_ctzll(newlines));
        if (newline < end_ && newline - at < limit) {
          // The NULs and form feeds before the newline.
          uint64_t marks = (stops_ >> shift) & ((newlines & (0 - newlines)) - 1);
          const char* block = block_.get();
          stop =
              block + (marks != 0 ? at + static_cast<size_t>(__builtin_ctzll(marks)) : newline + 1);
          position_ = newline + 1;
          linePlain_ = blockPlain_;
          return std::string_view(block + at, newline + 1 - at);
        }
      }
    }
    return scanLine(limit, stop);
  }

  /// Delivers at once, from where the next line begins, a run of the lines of the block at
  /// hand that `readLine(limit)` would deliver one by one (`limit` at least 64): lines that end
  /// in it with a newline and hold no NUL or form feed, and with `cuts` also the parts of
  /// `limit` characters that a longer line is cut into. It ends with the last such line before
  /// the first that is not (a line that goes on into the next block, say), or soon after it
  /// holds `atLeast` bytes or `mostLines` lines (within a window of 64 bytes and a line). Returns
  /// the run's bytes (16 readable bytes after them), its number of lines in `lines`, and in
  /// `cuts` the offset within the run of the end of each part cut (room for one more than
  /// (`atLeast` + 600) / `limit`), their number in `cutCount`. Reads the next block first when
  /// this one is used up. Empty when the next line is no such line.
  std::string_view readWholeLines(size_t limit, size_t atLeast, size_t mostLines, size_t& lines,
                                  uint32_t* cuts, size_t& cutCount);

  /// Whether anything is left to read after the lines delivered so far: reads the next block
  /// when this one is used up, so that the lines delivered before no longer last.
  bool moreFollows() { return position_ < end_ || refill(); }

  /// Has every block read from now on checked once, as a whole, for bytes other than printable
  /// ASCII, tab, newline and form feed, so that `lastLinePlain` can tell (off after `open`).
  void watchForPlainText(bool watch) { watchPlain_ = watch; }
  /// True when watching and the last line `readLine` delivered (or the last run of lines of
  /// `readWholeLines`) lies in a block of plain text only; false when it does not or when that
  /// is not known.
  bool lastLinePlain() const { return linePlain_; }

  /// From now on reads a Ctrl-Z as a byte of the text like any other, save one that is the
  /// input's last byte, which ends it as the end of the input does (off after `open`: the first
  /// Ctrl-Z ends the input). A Ctrl-Z that ends a block read is held back until the next read
  /// tells whether anything follows it.
  void keepInnerCtrlZ(bool keep) { keepInnerCtrlZ_ = keep; }

  /// The system's error number of the read that failed and ended the input, or 0 when it has
  /// not failed.
  int error() const { return error_; }

  /// Has the input end, as at its end, before the next block is read once `*stop` is set (null:
  /// never), for every file opened from now on: what the input is read for has failed, and
  /// nothing more is read, however long the input would go on. Looked at once a block.
  void stopWhen(const std::atomic<bool>* stop) { stop_ = stop; }

  /// Closes the file.
  void close();

 private:
  // Lines are found in windows of 64 bytes of the block, aligned to 64, each scanned once.
  static constexpr size_t kWindow = 64;
  static constexpr size_t kNoWindow = ~size_t{0};

  /// Reads the next block and applies the text conversion to it. False when nothing is left
  /// (`error_` tells whether a read failed).
  bool refill();

  /// `readLine` where the line is not found in the window scanned last.
  std::string_view scanLine(size_t limit, const char*& stop);

  /// Finds the newlines, NULs and form feeds of the window that holds the block's byte `at`.
  void scanWindow(size_t at);

  /// Opens the copy that `holdStandardInput` or `holdInput` made, when it is of this input
  /// (the standard input, or the host path `hostPath`) and has an open left. False when there
  /// is no such copy.
  bool openHeld(bool standardInput, const std::string& hostPath);

  /// Reads from `fd` from now on, with nothing read yet.
  void start(int fd);

  /// Reads the next at most `size` raw bytes of the open file into `data`, within its limit
  /// and, for a held copy, from its range: as read(2) does.
  ssize_t readRaw(char* data, size_t size);

  InputReader readInput_;
  int fd_ = -1;
  std::unique_ptr<char[]> block_;
  std::unique_ptr<char[]> carry_;  // a line that goes on from one block into the next
  size_t position_ = 0;
  size_t end_ = 0;
  size_t window_ = kNoWindow;  // the block's bytes [window_, window_ + kWindow) were scanned
  uint64_t newlines_ = 0;      // a bit for each newline of the window
  uint64_t stops_ = 0;         // a bit for each NUL and form feed of the window
  bool ended_ = false;         // end of file, read error or Ctrl-Z: nothing more will be read
  bool keepInnerCtrlZ_ = false;
  bool heldCtrlZ_ = false;  // the last block read ended in a Ctrl-Z, not yet delivered
  int error_ = 0;
  int errorAtEnd_ = 0;  // the failure of the copy read, reported where it ends
  static constexpr uint64_t kNoLimit = ~uint64_t{0};
  uint64_t taken_ = 0;         // raw bytes read from the file
  uint64_t limit_ = kNoLimit;  // raw bytes the file delivers at most
  uint64_t heldCopy_ = 0;      // the held copy read (0: none)
  uint64_t heldOffset_ = 0;    // where the held copy begins in the held file
  const std::atomic<bool>* stop_ = nullptr;
  bool watchPlain_ = false;
  bool blockPlain_ = false;  // watched, and the block holds plain text only
  bool linePlain_ = false;   // the last line delivered lies in such a block
};

}  // namespace kav
