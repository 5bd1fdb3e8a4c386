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

/// `text` as console text shows a name, a title or an argument: each control character (codes 0
/// to 31, and 127) in caret notation (`^M`, `^[`, `^?`), so that no text can move the cursor or
/// change the terminal's state; every other byte as it is.
std::string shownText(std::string_view text);

/// Routes console text into `errorText` and `outputText` instead of the streams (for tests);
/// null pointers restore the real streams.
void captureConsole(std::string* errorText, std::string* outputText);

}  // namespace kav
