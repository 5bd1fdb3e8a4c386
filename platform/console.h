// Console text: the messages, banner and prompts of a run on the standard error stream, and the
// usage screen and option summary on the standard output. Console text is written with plain
// newlines, unbuffered, so that it keeps its place among the document's bytes.
#pragma once

#include <string>
#include <string_view>

namespace kav {

/// The two console streams.
enum class ConsoleStream { kStandardOutput, kStandardError };

/// Writes `text` to the standard error stream.
void writeError(std::string_view text);

/// Writes `text` to the standard output.
void writeOutput(std::string_view text);

/// Writes `text` to `stream`.
void writeConsole(ConsoleStream stream, std::string_view text);

/// Routes console text into `errorText` and `outputText` instead of the streams (for tests);
/// null pointers restore the real streams.
void captureConsole(std::string* errorText, std::string* outputText);

}  // namespace kav
