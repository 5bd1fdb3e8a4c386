/*
 * Routes console text to a standard descriptor or, while a capture is set, into a caller's string.
 * Both stream helpers go through writeConsole, which checks its stream's pointer on each call, so
 * one stream can be captured without the other.
 */
#include "settings/console.h"

#include <unistd.h>

#include "platform/descriptors.h"

namespace kav {
namespace {

// Borrowed pointers: the strings must outlive the capture.
std::string* capturedError = nullptr;
std::string* capturedOutput = nullptr;

}  // namespace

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

std::string shownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    // Unsigned, since a signed byte above 127 would be negative and pass for a control character.
    auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) {
      shown += '^';
      // Flipping bit 6 turns 13 into 77 ('M') and 127 into 63 ('?').
      shown += static_cast<char>(code ^ 0x40);
    } else {
      shown += c;
    }
  }
  return shown;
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
