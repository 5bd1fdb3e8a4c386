// The lines of a structured document kept to the 255 characters that the Document Structuring
// Conventions allow. A longer line is folded where PostScript reads the same either way: inside
// a string by a backslash before the line's end (the string goes on without it), elsewhere
// between two elements of an array or procedure. A folded line never begins with "%", so that
// no tool takes it for a comment of the conventions, and comments themselves are never folded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <memory>

#include "textio/document_writer.h"

namespace kav {

/// The longest line of a structured document, its CR LF not counted.
inline constexpr size_t kLongestStructuredLine = 255;

/// A sink that delivers to `inner` every byte it is given, each line longer than
/// `kLongestStructuredLine` folded (see above). Lines that fit pass as they are, without a copy.
/// A line's last bytes wait for its end (or the close) before they are delivered.
std::unique_ptr<DocumentSink> makeFoldingSink(std::unique_ptr<DocumentSink> inner);

/// Appends `text`, whole lines, to `out` with each line longer than `kLongestStructuredLine`
/// folded as the folding sink folds it, and moves each of the `count` offsets at `marks`
/// (ascending, each at the start of a line of `text`) to where that line begins in `out`.
/// What it appends can then go through the folding sink unchanged (`writeShortLines`).
void foldLines(std::string_view text, uint32_t* marks, size_t count, std::string& out);

}  // namespace kav
