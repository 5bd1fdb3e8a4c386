#include "postscript/line_breaks.h"

#include "postscript/fallback_fonts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/unicode.h"
#include "postscript/fallback_fonts.h"
#include "postscript/shaped_lines.h"
#include "postscript/font_metrics.h"
#include "postscript/glyphs.h"
#include "postscript/layout.h"
#include "postscript/sheets.h"
#include "postscript/body_text.h"
#include "settings/number_text.h"
#include "settings/print_settings.h"

namespace kav {
namespace {

// Room kept at the right edge of a body line that goes on, for the continuation mark: the width
// of one Courier character, in thousandths of the font size.
constexpr long long kMarkRoom = 600;

// The measure of the run, set by startLineLayout: the widths of the body font's codes (of the
// re-encoded font when text is decoded).
// Set once before the body lines of the run are written, read by every thread after.
FontFace face = FontFace::kCourier;
const unsigned short* widths = nullptr;
unsigned short codeWidths[256];
long long imageRoom = 0;    // the page image's width in thousandths of the font size
long long widest = 0;       // the widest character of the font
long long widestShown = 0;  // with decoded text, the widest glyph the font may show

/// A place in a segment as its tabs expand: the next byte, the spaces of a tab not yet handed
/// out, and the columns handed out so far.
struct Cursor {
  const char* p;
  size_t pendingSpaces;
  size_t column;
  bool operator==(const Cursor& other) const {
    return p == other.p && pendingSpaces == other.pendingSpaces;
  }
};

bool atEnd(const Cursor& c, const char* end) {
  return c.pendingSpaces == 0 && c.p == end;
}

/// Hands out the next character of the expanded text (a tab gives spaces up to the next stop).
char take(Cursor& c) {
  if (c.pendingSpaces == 0 && *c.p == '\t') {
    size_t interval = static_cast<size_t>(printSettings.tabInterval);
    c.pendingSpaces = interval - c.column % interval;
    ++c.p;
  }
  ++c.column;
  if (c.pendingSpaces > 0) {
    --c.pendingSpaces;
    return ' ';
  }
  return *c.p++;
}

long long widthOf(char c) {
  return widths[static_cast<unsigned char>(c)];
}

/// The width of the glyph the document shows for `names` ("[/a/b]"): the first name the font
/// has, as the document picks it with `known`, else the replacement mark.
long long firstKnownWidth(std::string_view names) {
  int width = firstGlyphWidth(face, names);
  return width >= 0 ? width : glyphWidth(face, "question");
}


/// Where a body line ends: the end of the text it shows, where the next body line begins (a
/// blank further on when it broke at the blank), and whether it carries the mark (the line goes
/// on after it).
template <class Place>
struct LineEnd {
  Place to;
  Place next;
  bool marked;
};

/// Where the body line that begins at `from` ends when `room` is left for its text. A line that
/// goes on after it leaves room for the mark; with -CW it breaks at the last blank whose text
/// before it leaves that room, the blank itself shown on neither line, else (no blank fits, the
/// word is longer than the line) where the next character would cross the edge.
LineEnd<Cursor> measureLine(Cursor from, const char* end, long long room, bool goesOn) {
  if (from.pendingSpaces == 0 && !goesOn) {
    // Most lines fit even in the widest characters; their columns are counted tab to tab.
    const size_t interval = static_cast<size_t>(printSettings.tabInterval);
    size_t column = from.column;
    for (const char* p = from.p;;) {
      const char* tab = findFirstOf<'\t'>(p, end);
      column += static_cast<size_t>(tab - p);
      if (tab == end) break;
      column += interval - column % interval;
      p = tab + 1;
    }
    if (static_cast<long long>(column - from.column) * widest <= room) {
      Cursor whole{end, 0, column};
      return {whole, whole, false};
    }
  }
  const bool wrap = printSettings.wordWrap;
  const long long roomWithMark = room - kMarkRoom;
  long long used = 0;
  bool taken = false;  // a body line carries at least one character
  bool full = false;
  Cursor c = from;
  Cursor fit = from;   // the furthest place whose text leaves room for the mark
  bool blank = false;  // with -CW, a blank was found where the line may break
  Cursor blankAt = from, afterBlank = from;
  while (!full && !atEnd(c, end)) {
    if (c.pendingSpaces == 0 && *c.p != '\t') {
      // A run of characters without a tab, measured in one loop.
      const char* p = c.p;
      const char* fitEnd = nullptr;
      const char* blankIn = nullptr;
      for (; p < end && *p != '\t'; ++p) {
        if (wrap && *p == ' ' && taken && used <= roomWithMark) blankIn = p;
        long long width = widthOf(*p);
        if (taken && used + width > room) {
          full = true;
          break;
        }
        used += width;
        taken = true;
        if (used <= roomWithMark) fitEnd = p + 1;
      }
      if (fitEnd != nullptr) fit = {fitEnd, 0, c.column + static_cast<size_t>(fitEnd - c.p)};
      if (blankIn != nullptr) {
        blank = true;
        blankAt = {blankIn, 0, c.column + static_cast<size_t>(blankIn - c.p)};
        afterBlank = {blankIn + 1, 0, blankAt.column + 1};
      }
      c.column += static_cast<size_t>(p - c.p);
      c.p = p;
      continue;
    }
    Cursor next = c;
    long long width = widthOf(take(next));  // a space of a tab
    if (wrap && taken && used <= roomWithMark) {
      blank = true;
      blankAt = c;
      afterBlank = next;
    }
    if (taken && used + width > room) break;
    used += width;
    taken = true;
    c = next;
    if (used <= roomWithMark) fit = c;
  }
  bool rest = !atEnd(c, end);
  bool marked = rest || goesOn;
  if (!rest && (!goesOn || used <= roomWithMark)) return {c, c, marked};
  if (blank) return {blankAt, afterBlank, true};
  if (fit == from && !atEnd(fit, end)) take(fit);
  return {fit, fit, marked};
}

/// Writes the expanded text from `from` to `to` with its string delimiters escaped.
void writeText(DocumentWriter& out, Cursor from, const Cursor& to) {
  while (!(from == to)) {
    if (from.pendingSpaces == 0 && *from.p != '\t') {
      const char* runEnd = findFirstOf<'\t'>(from.p, to.p);
      escapeText(std::string_view(from.p, static_cast<size_t>(runEnd - from.p)), out);
      from.column += static_cast<size_t>(runEnd - from.p);
      from.p = runEnd;
      continue;
    }
    if (from.pendingSpaces == 0) {  // a tab begins
      size_t interval = static_cast<size_t>(printSettings.tabInterval);
      from.pendingSpaces = interval - from.column % interval;
      ++from.p;
    }
    size_t spaces = from.pendingSpaces - (from.p == to.p ? to.pendingSpaces : 0);
    out.spaces(spaces);
    from.pendingSpaces -= spaces;
    from.column += spaces;
  }
}

int digitsOf(long long number) {
  int digits = 1;
  while (number >= 10) {
    number /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

/// What the body lines of one segment share: the room for their text and, with -N, the line
/// number of its first line and the width of the number column in digits.
struct LineLayout::SegmentLines {
  long long room = imageRoom;
  char number[24];
  size_t numberLength = 0;
  char digits[4];
  bool formFeedSeen;
  bool startsLine;
  bool first = true;
  bool begun = false;  // a body line is started and not yet ended
  BodyLineStarts& lineStarts;

  SegmentLines(LineLayout& layout, bool formFeed, bool starts)
      : formFeedSeen(formFeed), startsLine(starts), lineStarts(layout.starts_) {
    if (!printSettings.lineNumbers) return;
    long long& lineNumber = layout.lineNumber_;
    if (startsLine) ++lineNumber;
    int columns = std::max(kNumberDigits, digitsOf(lineNumber));
    numberLength =
        static_cast<size_t>(std::to_chars(number, std::end(number), lineNumber).ptr - number);
    *std::to_chars(digits, std::end(digits) - 1, columns).ptr = '\0';
    room -= columns * widthOf('0') + widthOf(' ');
  }

  /// Starts a body line in `out`, once until its end (see BodyLineStarts).
  void begin(DocumentWriter& out) {
    if (begun) return;
    begun = true;
    lineStarts.beginBodyLine(out, first && formFeedSeen);
  }

  /// Ends a body line after its text operand: the procedure that shows it (the glyph-array
  /// form when `named`), with the line number on the first line of a line of the file.
  void end(DocumentWriter& out, bool named) {
    if (!printSettings.lineNumbers) {
      out.write(named ? " putgl\n" : " putl\n");
    } else if (first && startsLine) {
      out.write(" (");
      out.write(std::string_view(number, numberLength));
      out.write(") ");
      out.write(digits);
      out.write(named ? " putgn\n" : " putn\n");
    } else {
      out.write(" ");
      out.write(digits);
      out.write(named ? " NW putgt\n" : " NW putt\n");
    }
    first = false;
    begun = false;
  }
};

/// Holds the body line that `lines` would write next (see above).
void LineLayout::startHolding(const SegmentLines& lines) {
  heldStartsLine_ = lines.first && lines.startsLine;
  if (heldStartsLine_) --lineNumber_;  // counted again when the held text is written
}

/// Whether the text held begins a line of the file; the next segment takes that over.
bool LineLayout::takeHeldStart() {
  bool starts = heldStartsLine_;
  heldStartsLine_ = false;
  return starts;
}

/// The width of a character of decoded text as the document shows it.
long long LineLayout::shownWidth(const ShownCharacter& c) {
  if (c.code != 0) return widths[c.code];
  if (const FallbackGlyph* glyph = fallbackGlyph(c.character)) return glyph->width;
  CachedWidth& cached = widthCache_[c.character & 0xFF];
  if (cached.character != c.character || cached.face != static_cast<int>(face) ||
      cached.width < 0) {
    cached = {c.character, static_cast<int>(face), firstKnownWidth(glyphNames(c.character))};
  }
  return cached.width;
}

/// Decodes `segment` into `shown` and `shownWidths`, after the characters held, a combining
/// mark joined to the character before it. Returns the width of the whole.
long long LineLayout::decodeSegment(std::string_view segment) {
  std::vector<ShownCharacter>& shown = shownLine_.characters;
  shown.assign(heldShown_.begin(), heldShown_.end());
  shownLine_.columns = heldColumns_;
  heldShown_.clear();
  heldColumns_ = 0;
  decodeText(segment, printSettings.textEncoding, printSettings.tabInterval, shownLine_);
  if (std::memchr(segment.data(), '\t', segment.size()) != nullptr) {
    std::vector<ShownCharacter>& expanded = expanded_;
    expanded.clear();
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i].character != '\t') {
        expanded.push_back(shown[i]);
        continue;
      }
      int next = i + 1 < shown.size() ? shown[i + 1].column : shownLine_.columns;
      for (int column = shown[i].column; column < next; ++column) {
        expanded.push_back({' ', ' ', column, false});
      }
    }
    shown.swap(expanded);
  }
  shownWidths_.resize(shown.size());
  long long total = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    ShownCharacter& c = shown[i];
    if (c.character >= 0x300 && combiningClass(c.character) != 0) c.joined = true;
    // A line that is shaped breaks only between its grapheme clusters.
    if (i > 0 && c.character >= 0x590 && !graphemeBreakBetween(shown[i - 1].character, c.character)) {
      c.joined = true;
    }
    shownWidths_[i] = shownWidth(c);
    total += shownWidths_[i];
  }
  // A line that is shaped or reordered is as wide as its layout: its characters' widths are
  // scaled to it, so that its breaks leave each piece about as wide as the room.
  if (shapedLinesInUse() && total > 0 && needsLineLayout(shownLine_)) {
    long long laidOut = laidOutWidth(shownLine_);
    if (laidOut > 0 && laidOut != total) {
      long long scaled = 0;
      for (long long& width : shownWidths_) {
        width = (width * laidOut + total - 1) / total;
        scaled += width;
      }
      total = scaled;
    }
  }
  return total;
}

namespace {

/// Where the body line of decoded text that begins at `from` ends, as `measureLine` does it:
/// a character goes with the characters joined to it.
LineEnd<size_t> measureShown(const std::vector<ShownCharacter>& shown,
                             const std::vector<long long>& shownWidths, size_t from,
                             long long room, bool goesOn) {
  const size_t count = shown.size();
  const bool wrap = printSettings.wordWrap;
  const long long roomWithMark = room - kMarkRoom;
  long long used = 0;
  size_t i = from;
  size_t fit = from;       // the furthest place whose text leaves room for the mark
  size_t blankAt = count;  // with -CW, a blank where the line may break
  auto unitEnd = [count, &shown, &shownWidths](size_t at, long long& width) {
    width = shownWidths[at];
    size_t next = at + 1;
    while (next < count && shown[next].joined) width += shownWidths[next++];
    return next;
  };
  while (i < count) {
    long long width;
    size_t next = unitEnd(i, width);
    if (wrap && i > from && used <= roomWithMark && shown[i].character == ' ' &&
        (i + 1 == count || !shown[i + 1].joined)) {
      blankAt = i;
    }
    if (i > from && used + width > room) break;
    used += width;
    i = next;
    if (used <= roomWithMark) fit = i;
  }
  bool rest = i < count;
  bool marked = rest || goesOn;
  if (!rest && (!goesOn || used <= roomWithMark)) return {i, i, marked};
  if (blankAt < count) return {blankAt, blankAt + 1, true};
  long long width;
  if (fit == from && fit < count) fit = unitEnd(fit, width);
  return {fit, fit, marked};
}

}  // namespace

/// Writes the characters of `shown` as body lines, as `emitDecoded` does.
void LineLayout::layOutShown(DocumentWriter& out, SegmentLines& lines, long long width,
                             bool goesOn) {
  const std::vector<ShownCharacter>& shown = shownLine_.characters;
  ShownLine& piece = piece_;
  const bool holds = printSettings.wordWrap && goesOn;
  size_t from = 0;
  do {
    LineEnd<size_t> line{shown.size(), shown.size(), false};
    if (printSettings.continueLines && (goesOn || width > lines.room)) {
      line = measureShown(shown, shownWidths_, from, lines.room, goesOn);
    }
    if (holds && line.to == shown.size() && from < shown.size()) {
      // The last body line begins the next segment instead.
      startHolding(lines);
      int first = shown[from].column;
      for (size_t i = from; i < shown.size(); ++i) {
        heldShown_.push_back(shown[i]);
        heldShown_.back().column -= first;
      }
      heldColumns_ = shownLine_.columns - first;
      return;
    }
    lines.begin(out);
    if (line.marked) out.write("CM ");
    if (from == 0 && line.to == shown.size()) {  // the whole segment on one body line
      lines.end(out, writeBodyOperand(shownLine_, out));
      return;
    }
    piece.characters.assign(shown.begin() + static_cast<long>(from),
                            shown.begin() + static_cast<long>(line.to));
    lines.end(out, writeBodyOperand(piece, out));
    from = line.next;
  } while (from < shown.size());
}

/// Writes `segment` as body lines, as `emitSegment` does once the text held is joined.
void LineLayout::layOutBytes(DocumentWriter& out, std::string_view segment, bool formFeedSeen,
                             bool startsLine, bool goesOn) {
  if (!segment.empty() && segment.back() == '\n') segment.remove_suffix(1);
  const char* end = segment.data() + segment.size();
  const bool holds = printSettings.wordWrap && goesOn;
  Cursor c{segment.data(), 0, 0};
  SegmentLines lines(*this, formFeedSeen, startsLine);
  do {
    const Cursor whole{end, 0, 0};
    LineEnd<Cursor> line{whole, whole, false};
    if (printSettings.continueLines) line = measureLine(c, end, lines.room, goesOn);
    if (holds && atEnd(line.to, end)) {
      // The last body line begins the next segment instead.
      startHolding(lines);
      heldBytes_.clear();
      for (Cursor held = c; !atEnd(held, end);) heldBytes_ += take(held);
      return;
    }
    lines.begin(out);
    out.write(line.marked ? "CM (" : "(");
    writeText(out, c, line.to);
    out.put(')');
    lines.end(out, false);
    c = line.next;
  } while (!atEnd(c, end));
}

/// Writes the text held of the line before as body lines of its own: before a form feed, and
/// at the end of the file.
void LineLayout::writeHeld(DocumentWriter& out) {
  if (!heldBytes_.empty()) {
    rest_.swap(heldBytes_);
    heldBytes_.clear();
    layOutBytes(out, rest_, false, takeHeldStart(), false);
  }
  if (!heldShown_.empty()) {
    SegmentLines lines(*this, false, takeHeldStart());
    layOutShown(out, lines, decodeSegment(std::string_view("", 0)), false);
  }
}

void startLineLayout(DocumentWriter& out) {
  const PrintSettings& s = printSettings;
  if (s.continueLines) {
    // A gray hooked arrow in the room kept at the right edge, drawn, not shown, so that it is
    // never taken for text of the file.
    out.write(
        "/CM { GS PRM currentpoint exch pop translate PtSize dup scale 0.4 setgray "
        "0.07 setlinewidth 1 setlinecap 1 setlinejoin newpath -0.1 0.6 moveto -0.1 0.25 lineto "
        "-0.4 0.25 lineto stroke newpath -0.55 0.25 moveto -0.38 0.4 lineto -0.38 0.1 lineto "
        "closepath fill GR } def\n");
  }
  if (s.lineNumbers) {
    out.write("/NW { (0) stringwidth pop mul ( ) stringwidth pop add } def\n");
    out.write("/putt { GS 0 rmoveto show GR LnDn } def\n");
    out.write("/putn { NW GS dup ( ) stringwidth pop sub 0 rmoveto exch putright GR putt } def\n");
    if (s.textEncoding != 'N') {
      // The same for a line that holds characters shown by name.
      out.write("/putgt { GS 0 rmoveto KS GR LnDn } def\n");
      out.write(
          "/putgn { NW GS dup ( ) stringwidth pop sub 0 rmoveto exch putright GR putgt } def\n");
    }
  }
  face = fontFace(s.fontName);
  widths = standardEncodingWidths(face);
  if (s.textEncoding != 'N') {
    for (int code = 0; code < 256; ++code) {
      codeWidths[code] = static_cast<unsigned short>(firstKnownWidth(codeGlyphNames(code)));
    }
    widths = codeWidths;
  }
  widest = *std::max_element(widths, widths + 256);
  widestShown = std::max<long long>(widest, widestGlyph(face));
  // Measured at the size the document states, against the clip of the page image.
  char size[32];
  formatGeneral(pageLayout.fontSize, size);
  long double fontSize = std::strtod(size, nullptr);
  long double room = std::floor(imageWidthPoints() * 1000.0L / fontSize - 1);
  imageRoom = room > 0 ? static_cast<long long>(std::min(room, 1e15L)) : 0;
}

long long layoutRoom() {
  return imageRoom;
}

long long layoutWidestCharacter() {
  return widest;
}

void LineLayout::startFile() {
  lineNumber_ = 0;
  heldBytes_.clear();
  heldShown_.clear();
  heldColumns_ = 0;
  heldStartsLine_ = false;
}

void LineLayout::emitSegment(DocumentWriter& out, std::string_view segment, bool formFeedSeen,
                             bool startsLine, bool goesOn) {
  if (printSettings.textEncoding != 'N' && printSettings.wordWrap &&
      (goesOn || !heldShown_.empty())) {
    // Decoded text holds the end of a line as characters, which a plain segment joins as such.
    emitDecoded(out, segment, formFeedSeen, startsLine, goesOn);
    return;
  }
  if (!heldBytes_.empty()) {
    if (formFeedSeen) {
      writeHeld(out);
    } else {
      joined_.assign(heldBytes_);
      joined_.append(segment);
      heldBytes_.clear();
      segment = joined_;
      startsLine = takeHeldStart();
    }
  }
  layOutBytes(out, segment, formFeedSeen, startsLine, goesOn);
}

void LineLayout::emitDecoded(DocumentWriter& out, std::string_view segment, bool formFeedSeen,
                             bool startsLine, bool goesOn) {
  const PrintSettings& s = printSettings;
  if (!segment.empty() && segment.back() == '\n') segment.remove_suffix(1);
  if (formFeedSeen) writeHeld(out);
  if (!heldShown_.empty()) startsLine = takeHeldStart();
  SegmentLines lines(*this, formFeedSeen, startsLine);
  // A segment without tabs and control characters shows at most one glyph per byte: one that
  // fits even in the widest glyphs is written in one pass, as without -C.
  if (!s.lineNumbers && !goesOn && heldShown_.empty() &&
      static_cast<long long>(segment.size()) * widestShown <= lines.room &&
      std::none_of(segment.begin(), segment.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    lines.begin(out);
    if (writeBodyLine(segment, s.textEncoding, s.tabInterval, out)) return;
  }
  long long width = decodeSegment(segment);
  layOutShown(out, lines, width, goesOn);
}

size_t LineLayout::wholeLineTail(bool startsLine, char* tail) {
  if (!printSettings.lineNumbers) {
    std::memcpy(tail, ") putl\r\n", 8);
    return 8;
  }
  if (startsLine) ++lineNumber_;
  int columns = std::max(kNumberDigits, digitsOf(lineNumber_));
  if (columns != numberedDigits_) {
    numberedDigits_ = columns;
    numberedRoom_ = imageRoom - (columns * widthOf('0') + widthOf(' '));
  }
  char* t = tail;
  if (startsLine) {
    std::memcpy(t, ") (", 3);
    t = std::to_chars(t + 3, t + 24, lineNumber_).ptr;
    *t++ = ')';
  } else {
    *t++ = ')';
  }
  *t++ = ' ';
  t = std::to_chars(t, t + 4, columns).ptr;
  const char* procedure = startsLine ? " putn\r\n" : " NW putt\r\n";
  size_t length = std::strlen(procedure);
  std::memcpy(t, procedure, length);
  return static_cast<size_t>(t + length - tail);
}

bool LineLayout::fitsWhole(size_t columns) const {
  if (!printSettings.continueLines) return true;
  long long room = printSettings.lineNumbers ? numberedRoom_ : imageRoom;
  return static_cast<long long>(columns) * widest <= room;
}

bool LineLayout::fitsWholeDecoded(size_t glyphs) const {
  return !printSettings.continueLines || static_cast<long long>(glyphs) * widestShown <= imageRoom;
}

void LineLayout::endFile(DocumentWriter& out) {
  writeHeld(out);
}

}  // namespace kav
