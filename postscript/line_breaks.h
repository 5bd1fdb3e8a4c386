// Body lines laid out by width and numbered: with -C a body line wider than the page image
// goes on on the next body line, measured with the font's own character widths and marked
// where it breaks (with -CW after the last blank that fits); with -N every line of a file
// begins with its number, and each piece of a line that goes on on another body line starts
// under the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "postscript/glyphs.h"
#include "textio/document_writer.h"

namespace kav {

/// Digits of the number column before its blank; larger numbers widen it.
inline constexpr int kNumberDigits = 5;

/// Writes the prolog procedures that laid-out body lines call ("CM" draws the continuation mark
/// at the page image's right edge on the current line; "NW", "putn" and "putt" place the number
/// column and the text after it, "putgn" and "putgt" with decoded text an array that holds
/// glyph names) into `out`, and measures the page image's width in the body font for every
/// `LineLayout` of the run. Called once, after the prolog's own definitions, when -C or -N is
/// on.
void startLineLayout(DocumentWriter& out);

/// The page image's width for body text, in thousandths of the font size, and the widest
/// character of the body font (see startLineLayout).
long long layoutRoom();
long long layoutWidestCharacter();

/// Where the body lines that a layout writes begin: what decides where page images begin.
class BodyLineStarts {
 public:
  /// Called just before each body line is written into `out`; `afterFormFeed` for the first
  /// body line of a segment that a form feed began.
  virtual void beginBodyLine(DocumentWriter& out, bool afterFormFeed) = 0;

 protected:
  ~BodyLineStarts() = default;
};

/// The layout of the body lines of one file, as one thread writes them: the line count, the
/// text held of a line that flows on, and room to work in. Each formatting thread has its own.
class LineLayout {
 public:
  explicit LineLayout(BodyLineStarts& starts) : starts_(starts) {}

  /// Starts the line count of a new file at 0, with nothing held of a line before.
  void startFile();
  /// The number of the file's last line begun; the next line that begins takes the next one.
  long long lineNumber() const { return lineNumber_; }
  void setLineNumber(long long number) { lineNumber_ = number; }

  /// Writes `segment`, as `readSegment` delivers it, into `out` as body lines, each begun
  /// through `starts` (told of the form feed before the first when `formFeedSeen`). With -C the
  /// segment's tab-expanded text is broken wherever the next character would cross the image's
  /// edge, and every body line after which the line goes on carries the mark, also the last one
  /// when `goesOn` (the line goes on in the next segment). With -CW it breaks after the last
  /// blank that leaves room for the mark instead, that blank shown on neither body line, and
  /// where the next character would cross the edge only within a word longer than the line;
  /// when `goesOn`, the text of its last body line is held to begin the next segment (or a body
  /// line of its own before a form feed and at the file's end), so that the line flows on
  /// across the 499-character break. With -N the first body line of a segment that
  /// `startsLine` carries the next line number; every other body line starts under the text.
  /// At least one character goes on each body line.
  void emitSegment(DocumentWriter& out, std::string_view segment, bool formFeedSeen,
                   bool startsLine, bool goesOn);

  /// As `emitSegment`, for a segment of text decoded as -E reads it: columns count characters
  /// (a control character two), each character is measured by the glyph the document shows for
  /// it (the first of its glyph names the font has, else the replacement mark), a character is
  /// never parted from the combining marks after it nor a caret from its letter, and each body
  /// line is written as decoded text is ("(...)" or an array with glyph names, "putgl",
  /// "putgn", "putgt").
  void emitDecoded(DocumentWriter& out, std::string_view segment, bool formFeedSeen,
                   bool startsLine, bool goesOn);

  /// For a whole line of plain text whose body line has just been written, "(...) putl" or
  /// with -N numbered, by the one-pass writer: the tail that ends it after its text, and whether
  /// its `columns` fit the room of the page image even in the font's widest characters, so that
  /// the body line stands as written. With -N the line count moves on when `startsLine`.
  /// `tail` has room for 48 bytes; returns its length.
  size_t wholeLineTail(bool startsLine, char* tail);
  bool fitsWhole(size_t columns) const;
  /// The same for a line of decoded text that shows `glyphs` glyphs, without -N.
  bool fitsWholeDecoded(size_t glyphs) const;

  /// Writes what is held of the file's last line into `out`. Called when the file's text ends.
  void endFile(DocumentWriter& out);

 private:
  struct SegmentLines;
  struct CachedWidth {
    char32_t character = 0;
    int face = -1;
    long long width = -1;
  };

  long long shownWidth(const ShownCharacter& c);
  long long decodeSegment(std::string_view segment);
  void layOutShown(DocumentWriter& out, SegmentLines& lines, long long width, bool goesOn);
  void layOutBytes(DocumentWriter& out, std::string_view segment, bool formFeedSeen,
                   bool startsLine, bool goesOn);
  void writeHeld(DocumentWriter& out);
  void startHolding(const SegmentLines& lines);
  bool takeHeldStart();

  BodyLineStarts& starts_;
  long long lineNumber_ = 0;  // the number of the file's current line
  // With -N the room of a whole line's text, by the width of its number column in digits.
  long long numberedRoom_ = 0;
  int numberedDigits_ = 0;
  // Lines repeat their characters: the width of the last one shown by name looked up in each
  // of 256 places, in the font it was measured in.
  CachedWidth widthCache_[256];
  // A segment of decoded text as the document shows it, its tabs expanded into spaces, and the
  // width of each character.
  ShownLine shownLine_;
  std::vector<long long> shownWidths_;
  std::vector<ShownCharacter> expanded_;
  ShownLine piece_;
  // With -CW, the last body line of a segment after which the line goes on, held to begin the
  // next segment, so that the line flows on: its text without -E (tabs expanded), or the
  // characters of decoded text (their columns counted from the first) and the columns they
  // take; and whether it begins a line of the file, whose number then goes with it.
  std::string heldBytes_;
  std::vector<ShownCharacter> heldShown_;
  int heldColumns_ = 0;
  bool heldStartsLine_ = false;
  std::string joined_, rest_;
};

}  // namespace kav
