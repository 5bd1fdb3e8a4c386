// Input files read as MS-DOS text: every carriage return is removed and the first Ctrl-Z ends
// the input.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace kav {

/// One open input file, read through a block buffer of its own.
class TextInput {
 public:
  TextInput();
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;
  ~TextInput();

  /// Opens the host file `hostPath` for reading. False when it cannot be opened.
  bool open(const std::string& hostPath);
  /// Reads on an already open descriptor, which the input then owns.
  void adopt(int fd);
  /// True while a file is open.
  bool isOpen() const { return fd_ >= 0; }

  /// Reads the next line of at most `limit` characters into `buffer` and terminates it with a
  /// NUL: the characters up to and including the next newline, or the next `limit` characters
  /// of a longer line, or what is left before the end. Returns the number of characters stored;
  /// 0 at the end of the input or when the read fails (the characters of that line are lost).
  size_t readLine(char* buffer, size_t limit);

  /// Closes the file.
  void close();

 private:
  static constexpr size_t kBlockSize = 64 * 1024;

  /// Reads the next block and applies the text conversion to it. False when nothing is left.
  bool refill();

  int fd_ = -1;
  std::unique_ptr<char[]> block_;
  size_t position_ = 0;
  size_t end_ = 0;
  bool ended_ = false;  // end of file, read error or Ctrl-Z: nothing more will be read
  bool failed_ = false;
};

}  // namespace kav
