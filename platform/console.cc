/*
 * Sends console text either to a process stream or, while a capture is set, into the caller's
 * string. `writeError` and `writeOutput` only pick the stream; `writeConsole` chooses the
 * destination at each call from two shared capture pointers, which `captureConsole` sets together
 * and which start out null.
 */
#include "platform/console.h"

#include <errno.h>
#include <unistd.h>

namespace kav {
namespace {

// Borrowed and used without a lock: a string set here must stay alive until the capture is
// replaced or ended.
std::string* capturedError = nullptr;
std::string* capturedOutput = nullptr;

}  // namespace

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void writeConsole(ConsoleStream stream, std::string_view text) {
  std::string* capture = stream == ConsoleStream::kStandardError ? capturedError : capturedOutput;
  if (capture != nullptr) {
    capture->append(text);
    return;
  }
  // A console that cannot take the text has nowhere to report that either.
  writeAll(stream == ConsoleStream::kStandardError ? STDERR_FILENO : STDOUT_FILENO, text.data(),
           text.size());
}

void writeError(std::string_view text) {
  writeConsole(ConsoleStream::kStandardError, text);
}

void writeOutput(std::string_view text) {
  writeConsole(ConsoleStream::kStandardOutput, text);
}

void captureConsole(std::string* errorText, std::string* outputText) {
  capturedError = errorText;
  capturedOutput = outputText;
}

}  // namespace kav
