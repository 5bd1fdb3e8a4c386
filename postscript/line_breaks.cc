#include "postscript/line_breaks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/unicode.h"
#include "postscript/font_metrics.h"
#include "postscript/glyphs.h"
#include "postscript/layout.h"
#include "postscript/sheets.h"
#include "postscript/text_lines.h"
#include "settings/number_text.h"
#include "settings/print_settings.h"

namespace kav {
namespace {

// Room kept at the right edge of a body line that goes on, for the continuation mark: the width
// of one Courier character, in thousandths of the font size.
constexpr long long kMarkRoom = 600;

// The measure of the run, set by startLineLayout: the widths of the body font's codes (of the
// re-encoded font when text is decoded).
FontFace face = FontFace::kCourier;
const unsigned short* widths = nullptr;
unsigned short codeWidths[256];
long long imageRoom = 0;    // the page image's width in thousandths of the font size
long long widest = 0;       // the widest character of the font
long long widestShown = 0;  // with decoded text, the widest glyph the font may show
long long lineNumber = 0;   // the number of the file's current line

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
  names = names.substr(1, names.size() - 2);
  while (!names.empty()) {
    names.remove_prefix(1);  // the slash
    size_t next = names.find('/');
    int width = glyphWidth(face, names.substr(0, next));
    if (width >= 0) return width;
    if (next == std::string_view::npos) break;
    names.remove_prefix(next);
  }
  return glyphWidth(face, "question");
}

// Lines repeat their characters: the width of the last one shown by name looked up in each of
// 256 places, in the font it was measured in. Emptied for every run by startLineLayout.
struct CachedWidth {
  char32_t character = 0;
  FontFace face = FontFace::kCourier;
  long long width = -1;
};
CachedWidth widthCache[256];

/// The width of a character of decoded text as the document shows it.
long long shownWidth(const ShownCharacter& c) {
  if (c.code != 0) return widths[c.code];
  CachedWidth& cached = widthCache[c.character & 0xFF];
  if (cached.character != c.character || cached.face != face || cached.width < 0) {
    cached = {c.character, face, firstKnownWidth(glyphNames(c.character))};
  }
  return cached.width;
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

/// What the body lines of one segment share: the room for their text and, with -N, the line
/// number of its first line and the width of the number column in digits.
struct SegmentLines {
  long long room = imageRoom;
  char number[24];
  size_t numberLength = 0;
  char digits[4];
  bool formFeedSeen;
  bool startsLine;
  bool first = true;
  bool begun = false;  // a body line is started and not yet ended

  SegmentLines(bool formFeed, bool starts) : formFeedSeen(formFeed), startsLine(starts) {
    if (!printSettings.lineNumbers) return;
    if (startsLine) ++lineNumber;
    int columns = std::max(kNumberDigits, digitsOf(lineNumber));
    numberLength =
        static_cast<size_t>(std::to_chars(number, std::end(number), lineNumber).ptr - number);
    *std::to_chars(digits, std::end(digits) - 1, columns).ptr = '\0';
    room -= columns * widthOf('0') + widthOf(' ');
  }

  /// Starts a body line, once until its end: a new page image before the first after a form
  /// feed, and whenever the image is full.
  void begin() {
    if (begun) return;
    begun = true;
    PrintState& state = printState;
    if ((first && formFeedSeen) || state.linesOnPage >= printSettings.pageLength) beginImage();
    ++state.linesOnPage;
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

// A segment of decoded text as the document shows it, its tabs expanded into spaces, and the
// width of each character.
ShownLine shownLine;
std::vector<ShownCharacter>& shown = shownLine.characters;
std::vector<long long> shownWidths;

// With -CW, the last body line of a segment after which the line goes on, held to begin the
// next segment, so that the line flows on: its text without -E (tabs expanded), or the
// characters of decoded text (their columns counted from the first) and the columns they
// take; and whether it begins a line of the file, whose number then goes with it.
std::string heldBytes;
std::vector<ShownCharacter> heldShown;
int heldColumns = 0;
bool heldStartsLine = false;

/// Holds the body line that `lines` would write next (see above).
void startHolding(const SegmentLines& lines) {
  heldStartsLine = lines.first && lines.startsLine;
  if (heldStartsLine) --lineNumber;  // counted again when the held text is written
}

/// Whether the text held begins a line of the file; the next segment takes that over.
bool takeHeldStart() {
  bool starts = heldStartsLine;
  heldStartsLine = false;
  return starts;
}

/// Decodes `segment` into `shown` and `shownWidths`, after the characters held, a combining
/// mark joined to the character before it. Returns the width of the whole.
long long decodeSegment(std::string_view segment) {
  shown.assign(heldShown.begin(), heldShown.end());
  shownLine.columns = heldColumns;
  heldShown.clear();
  heldColumns = 0;
  decodeText(segment, printSettings.textEncoding, printSettings.tabInterval, shownLine);
  if (std::memchr(segment.data(), '\t', segment.size()) != nullptr) {
    static std::vector<ShownCharacter> expanded;
    expanded.clear();
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i].character != '\t') {
        expanded.push_back(shown[i]);
        continue;
      }
      int next = i + 1 < shown.size() ? shown[i + 1].column : shownLine.columns;
      for (int column = shown[i].column; column < next; ++column) {
        expanded.push_back({' ', ' ', column, false});
      }
    }
    shown.swap(expanded);
  }
  shownWidths.resize(shown.size());
  long long total = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    ShownCharacter& c = shown[i];
    if (c.character >= 0x300 && combiningClass(c.character) != 0) c.joined = true;
    shownWidths[i] = shownWidth(c);
    total += shownWidths[i];
  }
  return total;
}

/// Whether the character of decoded text at `at` is a blank that stands alone (no mark rides
/// on it).
bool isLoneBlank(size_t at) {
  return shown[at].character == ' ' && (at + 1 == shown.size() || !shown[at + 1].joined);
}

/// Where the body line of decoded text that begins at `from` ends, as `measureLine` does it:
/// a character goes with the characters joined to it.
LineEnd<size_t> measureShown(size_t from, long long room, bool goesOn) {
  const size_t count = shown.size();
  const bool wrap = printSettings.wordWrap;
  const long long roomWithMark = room - kMarkRoom;
  long long used = 0;
  size_t i = from;
  size_t fit = from;       // the furthest place whose text leaves room for the mark
  size_t blankAt = count;  // with -CW, a blank where the line may break
  auto unitEnd = [count](size_t at, long long& width) {
    width = shownWidths[at];
    size_t next = at + 1;
    while (next < count && shown[next].joined) width += shownWidths[next++];
    return next;
  };
  while (i < count) {
    long long width;
    size_t next = unitEnd(i, width);
    if (wrap && i > from && used <= roomWithMark && isLoneBlank(i)) blankAt = i;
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

/// Writes the characters of `shown` as body lines, as `emitLaidOutDecoded` does.
void layOutShown(SegmentLines& lines, long long width, bool goesOn) {
  DocumentWriter& out = *printSettings.outputStream;
  static ShownLine piece;
  const bool holds = printSettings.wordWrap && goesOn;
  size_t from = 0;
  do {
    LineEnd<size_t> line{shown.size(), shown.size(), false};
    if (printSettings.continueLines && (goesOn || width > lines.room)) {
      line = measureShown(from, lines.room, goesOn);
    }
    if (holds && line.to == shown.size() && from < shown.size()) {
      // The last body line begins the next segment instead.
      startHolding(lines);
      int first = shown[from].column;
      for (size_t i = from; i < shown.size(); ++i) {
        heldShown.push_back(shown[i]);
        heldShown.back().column -= first;
      }
      heldColumns = shownLine.columns - first;
      return;
    }
    lines.begin();
    if (line.marked) out.write("CM ");
    if (from == 0 && line.to == shown.size()) {  // the whole segment on one body line
      lines.end(out, writeShownOperand(shownLine, out));
      return;
    }
    piece.characters.assign(shown.begin() + static_cast<long>(from),
                            shown.begin() + static_cast<long>(line.to));
    lines.end(out, writeShownOperand(piece, out));
    from = line.next;
  } while (from < shown.size());
}

/// Writes `segment` as body lines, as `emitLaidOutSegment` does once the text held is joined.
void layOutBytes(std::string_view segment, bool formFeedSeen, bool startsLine, bool goesOn) {
  DocumentWriter& out = *printSettings.outputStream;
  if (!segment.empty() && segment.back() == '\n') segment.remove_suffix(1);
  const char* end = segment.data() + segment.size();
  const bool holds = printSettings.wordWrap && goesOn;
  Cursor c{segment.data(), 0, 0};
  SegmentLines lines(formFeedSeen, startsLine);
  do {
    const Cursor whole{end, 0, 0};
    LineEnd<Cursor> line{whole, whole, false};
    if (printSettings.continueLines) line = measureLine(c, end, lines.room, goesOn);
    if (holds && atEnd(line.to, end)) {
      // The last body line begins the next segment instead.
      startHolding(lines);
      heldBytes.clear();
      for (Cursor held = c; !atEnd(held, end);) heldBytes += take(held);
      return;
    }
    lines.begin();
    out.write(line.marked ? "CM (" : "(");
    writeText(out, c, line.to);
    out.put(')');
    lines.end(out, false);
    c = line.next;
  } while (!atEnd(c, end));
}

/// Writes the text held of the line before as body lines of its own: before a form feed, and
/// at the end of the file.
void writeHeld() {
  if (!heldBytes.empty()) {
    static std::string rest;
    rest.swap(heldBytes);
    heldBytes.clear();
    layOutBytes(rest, false, takeHeldStart(), false);
  }
  if (!heldShown.empty()) {
    SegmentLines lines(false, takeHeldStart());
    layOutShown(lines, decodeSegment(std::string_view("", 0)), false);
  }
}

}  // namespace

void startLineLayout() {
  const PrintSettings& s = printSettings;
  DocumentWriter& out = *s.outputStream;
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
  std::fill(std::begin(widthCache), std::end(widthCache), CachedWidth{});
  startFileLines();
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

void startFileLines() {
  lineNumber = 0;
  heldBytes.clear();
  heldShown.clear();
  heldColumns = 0;
  heldStartsLine = false;
}

void emitLaidOutSegment(std::string_view segment, bool formFeedSeen, bool startsLine, bool goesOn) {
  if (printSettings.textEncoding != 'N' && printSettings.wordWrap &&
      (goesOn || !heldShown.empty())) {
    // Decoded text holds the end of a line as characters, which a plain segment joins as such.
    emitLaidOutDecoded(segment, formFeedSeen, startsLine, goesOn);
    return;
  }
  if (!heldBytes.empty()) {
    if (formFeedSeen) {
      writeHeld();
    } else {
      static std::string joined;
      joined.assign(heldBytes);
      joined.append(segment);
      heldBytes.clear();
      segment = joined;
      startsLine = takeHeldStart();
    }
  }
  layOutBytes(segment, formFeedSeen, startsLine, goesOn);
}

void emitLaidOutDecoded(std::string_view segment, bool formFeedSeen, bool startsLine, bool goesOn) {
  const PrintSettings& s = printSettings;
  DocumentWriter& out = *s.outputStream;
  if (!segment.empty() && segment.back() == '\n') segment.remove_suffix(1);
  if (formFeedSeen) writeHeld();
  if (!heldShown.empty()) startsLine = takeHeldStart();
  SegmentLines lines(formFeedSeen, startsLine);
  // A segment without tabs and control characters shows at most one glyph per byte: one that
  // fits even in the widest glyphs is written in one pass, as without -C.
  if (!s.lineNumbers && !goesOn && heldShown.empty() &&
      static_cast<long long>(segment.size()) * widestShown <= lines.room &&
      std::none_of(segment.begin(), segment.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    lines.begin();
    if (writeBodyLine(segment, s.textEncoding, s.tabInterval, out)) return;
  }
  long long width = decodeSegment(segment);
  layOutShown(lines, width, goesOn);
}

void endFileLines() {
  writeHeld();
}

}  // namespace kav
