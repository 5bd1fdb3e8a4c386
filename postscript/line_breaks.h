// Body lines laid out by width and numbered: with -C a body line wider than the page image
// goes on on the next body line, measured with the font's own character widths and marked
// where it breaks (with -CW after the last blank that fits); with -N every line of a file
// begins with its number, and each piece of a line that goes on on another body line starts
// under the text.
#pragma once

#include <string_view>

namespace kav {

/// Digits of the number column before its blank; larger numbers widen it.
inline constexpr int kNumberDigits = 5;

/// Writes the prolog procedures that laid-out body lines call ("CM" draws the continuation mark
/// at the page image's right edge on the current line; "NW", "putn" and "putt" place the number
/// column and the text after it, "putgn" and "putgt" with decoded text an array that holds
/// glyph names) and measures the page image's width in the body font. Called
/// once, after the prolog's own definitions, when -C or -N is on.
void startLineLayout();

/// Starts the line count of a new file at 0, with nothing held of a line before.
void startFileLines();

/// Writes `segment`, as `readSegment` delivers it, as body lines, beginning page images as
/// `printFile` does (before the first when `formFeedSeen`, and whenever one is full). With -C
/// the segment's tab-expanded text is broken wherever the next character would cross the image's
/// edge, and every body line after which the line goes on carries the mark, also the last one
/// when `goesOn` (the line goes on in the next segment). With -CW it breaks after the last
/// blank that leaves room for the mark instead, that blank shown on neither body line, and
/// where the next character would cross the edge only within a word longer than the line; when
/// `goesOn`, the text of its last body line is held to begin the next segment (or a body line
/// of its own before a form feed and at the file's end), so that the line flows on across the
/// 499-character break. With -N the first body line
/// of a segment that `startsLine` carries the next line number; every other body line starts
/// under the text. At least one character goes on each body line.
void emitLaidOutSegment(std::string_view segment, bool formFeedSeen, bool startsLine, bool goesOn);

/// As `emitLaidOutSegment`, for a segment of text decoded as -E reads it: columns count
/// characters (a control character two), each character is measured by the glyph the document
/// shows for it (the first of its glyph names the font has, else the replacement mark), a
/// character is never parted from the combining marks after it nor a caret from its letter,
/// and each body line is written as `emitTextLine` writes decoded text ("(...)" or an array
/// with glyph names, "putgl", "putgn", "putgt").
void emitLaidOutDecoded(std::string_view segment, bool formFeedSeen, bool startsLine, bool goesOn);

/// Writes what is held of the file's last line (see `emitLaidOutSegment`). Called when the
/// file's text ends.
void endFileLines();

}  // namespace kav
