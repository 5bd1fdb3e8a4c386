// The text line pipeline: an input file read in chunks of at most 499 characters, split at form
// feeds into segments, each written as one body line with its tabs expanded and its string
// delimiters escaped, page images begun at form feeds and when full.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "settings/print_settings.h"
#include "textio/byte_scan.h"
#include "textio/document_writer.h"
#include "textio/text_input.h"

namespace kav {

/// The input file being printed.
extern TextInput inputStream;

/// The longest chunk one line read delivers.
inline constexpr size_t kChunkLength = 499;

/// Opens the file of `entry` (its host path, or the standard input) as `inputStream` and forgets
/// any rest of the previous file's chunk. False when it cannot be opened.
bool openInput(const FileEntry& entry);

/// Prints all of `inputStream` as page images of the current file.
void printFile();

/// Has at most `threads` threads format body lines beside the one that reads the text (0: it
/// formats them itself), or with -1 as many as the processors allow, the default. The document
/// is the same either way; tests compare them.
void setFormattingThreads(int threads);

/// Delivers the next segment of the input: the characters of the current chunk up to the next
/// form feed or the chunk's end (a NUL from the file ends the chunk), so that it holds a newline
/// at most as its last character. 16 bytes after it may be read. `formFeedSeen` tells whether a
/// form feed stood directly before it. The view lasts until the next call. False when the input
/// is exhausted.
bool readSegment(std::string_view& segment, bool& formFeedSeen);

/// After `readSegment`: true when the segment it delivered ended a line of the file (its
/// chunk ended with a newline and the segment reached the chunk's end).
bool segmentEndsLine();

/// After `readSegment` delivered `segment`: true when the file's line goes on in the next chunk
/// (the segment reached the end of a full chunk without a newline, and more input follows).
/// Reads that chunk ahead to know, and moves `segment` where the read cannot overwrite it.
bool lineGoesOnAfter(std::string_view& segment);

/// Writes one body line, "(...) putl", from a segment as `readSegment` delivers it (a newline at
/// most at its end, 16 readable bytes after it): its newline dropped, its tabs expanded to the
/// tab stops (counted on the text before escaping) and a backslash put before every "(", ")"
/// and "\", all in one pass.
void emitTextLine(std::string_view segment);

/// Writes `text` to `out` (anything with `write(std::string_view)`) with a backslash before
/// every "(", ")" and "\", and each line feed, carriage return and form feed as "\n", "\r" and
/// "\f": the same characters in the string, and the string on one line of the document (body
/// lines hold none of the three; titles and names may).
template <class Out>
void escapeText(std::string_view text, Out& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (true) {
    const char* special = findFirstOf<'(', ')', '\\', '\n', '\r', '\f'>(p, end);
    out.write(std::string_view(p, static_cast<size_t>(special - p)));
    if (special == end) return;
    char c = *special;
    const char escaped[2] = {'\\', c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\f' ? 'f' : c};
    out.write(std::string_view(escaped, 2));
    p = special + 1;
  }
}

}  // namespace kav
