// Small host files that hold a setting of the system, read whole.
#pragma once

#include <cstddef>
#include <string>

namespace kav {

/// The first `limit` bytes of the host file `path`, or empty text when it cannot be opened or
/// read. Never waits for a writer: a file that is not regular reads as empty.
std::string readSmallFile(const std::string& path, size_t limit);

/// A text file read whole by `readTextFile`.
struct TextFile {
  bool found = false;   // false: no file of that name (a missing directory included)
  std::string text;     // the file's bytes when it was read whole
  std::string failure;  // the system's message when the file exists but could not be read
};

/// Reads the host file `path` whole. A directory, a file of more than `limit` bytes ("File too
/// large") and a failed read are failures, with no text. Never waits for a writer: a FIFO
/// gives what is there.
TextFile readTextFile(const std::string& path, size_t limit);

}  // namespace kav
