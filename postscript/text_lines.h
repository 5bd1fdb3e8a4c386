// The text line pipeline: an input file read in chunks of at most 499 characters, split at form
// feeds into segments, each written as one body line with its tabs expanded and its string
// delimiters escaped, page images begun at form feeds and when full.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/document_writer.h"
#include "platform/text_input.h"

namespace kav {

/// The input file being printed.
extern TextInput inputStream;

/// The longest chunk one line read delivers.
inline constexpr size_t kChunkLength = 499;

/// Opens the host file `hostPath` as `inputStream` and forgets any rest of the previous file's
/// chunk. False when it cannot be opened.
bool openInput(const std::string& hostPath);

/// Prints all of `inputStream` as page images of the current file.
void printFile();

/// Delivers the next segment of the input: the characters of the current chunk up to the next
/// form feed or the chunk's end (a NUL from the file ends the chunk). `formFeedSeen` tells
/// whether a form feed stood directly before it. The view lasts until the next call. False when
/// the input is exhausted.
bool readSegment(std::string_view& segment, bool& formFeedSeen);

/// Writes one body line: `segment` up to its first newline, tabs expanded, escaped, as
/// "(...) putl".
void emitTextLine(std::string_view segment);

/// Writes `text` to `out` with a backslash before every "(", ")" and "\".
template <class Out>
void escapeText(std::string_view text, Out& out) {
  const char* run = text.data();
  const char* end = run + text.size();
  for (const char* p = run; p < end; ++p) {
    char c = *p;
    if (c == '(' || c == ')' || c == '\\') {
      out.write(std::string_view(run, static_cast<size_t>(p - run)));
      out.write(c == '(' ? "\\(" : c == ')' ? "\\)" : "\\\\");
      run = p + 1;
    }
  }
  out.write(std::string_view(run, static_cast<size_t>(end - run)));
}

/// Writes `text` to `out` with every tab turned into spaces up to the next multiple of
/// `interval` columns (at least one space); every other byte is one column.
template <class Out>
void expandTabs(std::string_view text, int interval, Out& out) {
  size_t column = 0;
  size_t stop = static_cast<size_t>(interval);
  while (true) {
    size_t tab = text.find('\t');
    std::string_view run = text.substr(0, tab);
    out.write(run);
    column += run.size();
    if (tab == std::string_view::npos) return;
    size_t spaces = stop - column % stop;
    out.spaces(spaces);
    column += spaces;
    text.remove_prefix(tab + 1);
  }
}

/// An output that escapes what it is given before passing it on.
template <class Out>
struct EscapingOutput {
  Out& out;
  void write(std::string_view text) { escapeText(text, out); }
  void spaces(size_t count) { out.spaces(count); }
};

/// An output into the document for text known to hold no newline.
struct LineOutput {
  DocumentWriter& out;
  void write(std::string_view text) { out.writeWithoutNewlines(text); }
  void spaces(size_t count) { out.spaces(count); }
};

/// An output that appends to a string.
struct StringOutput {
  std::string& text;
  void write(std::string_view more) { text.append(more); }
  void spaces(size_t count) { text.append(count, ' '); }
};

}  // namespace kav
