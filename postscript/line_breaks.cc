#include "postscript/line_breaks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/number_text.h"
#include "postscript/font_metrics.h"
#include "postscript/layout.h"
#include "postscript/sheets.h"
#include "postscript/text_lines.h"
#include "settings/print_settings.h"

namespace kav {
namespace {

// Room kept at the right edge of a body line that goes on, for the continuation mark: the width
// of one Courier character, in thousandths of the font size.
constexpr long long kMarkRoom = 600;

// The measure of the run, set by startLineLayout.
const unsigned short* widths = nullptr;
long long imageRoom = 0;   // the page image's width in thousandths of the font size
long long widest = 0;      // the widest character of the font
long long lineNumber = 0;  // the number of the file's current line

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

/// Where the body line that begins at `from` ends when `room` is left for its text. `marked`
/// tells whether the line goes on after it; such a line leaves room for the mark.
Cursor measureLine(Cursor from, const char* end, long long room, bool goesOn, bool& marked) {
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
      marked = false;
      return {end, 0, column};
    }
  }
  const long long roomWithMark = room - kMarkRoom;
  long long used = 0;
  bool taken = false;  // a body line carries at least one character
  bool full = false;
  Cursor c = from;
  Cursor fit = from;  // the furthest place whose text leaves room for the mark
  while (!full && !atEnd(c, end)) {
    if (c.pendingSpaces == 0 && *c.p != '\t') {
      // A run of characters without a tab, measured in one loop.
      const char* p = c.p;
      const char* fitEnd = nullptr;
      for (; p < end && *p != '\t'; ++p) {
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
      c.column += static_cast<size_t>(p - c.p);
      c.p = p;
      continue;
    }
    Cursor next = c;
    long long width = widthOf(take(next));  // a space of a tab
    if (taken && used + width > room) break;
    used += width;
    taken = true;
    c = next;
    if (used <= roomWithMark) fit = c;
  }
  bool rest = !atEnd(c, end);
  marked = rest || goesOn;
  if (!rest && (!goesOn || used <= roomWithMark)) return c;
  if (fit == from && !atEnd(fit, end)) take(fit);
  return fit;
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
  }
  widths = standardEncodingWidths(fontFace(s.fontName));
  widest = *std::max_element(widths, widths + 256);
  // Measured at the size the document states, against the clip of the page image.
  char size[32];
  formatGeneral(pageLayout.fontSize, size);
  long double fontSize = std::strtod(size, nullptr);
  long double room = std::floor(imageWidthPoints() * 1000.0L / fontSize - 1);
  imageRoom = room > 0 ? static_cast<long long>(std::min(room, 1e15L)) : 0;
}

void startFileLines() {
  lineNumber = 0;
}

void emitLaidOutSegment(std::string_view segment, bool formFeedSeen, bool startsLine, bool goesOn) {
  const PrintSettings& s = printSettings;
  PrintState& state = printState;
  DocumentWriter& out = *s.outputStream;
  if (!segment.empty() && segment.back() == '\n') segment.remove_suffix(1);
  const char* end = segment.data() + segment.size();
  Cursor c{segment.data(), 0, 0};

  char number[24];
  char digits[4];
  size_t numberLength = 0;
  long long room = imageRoom;
  if (s.lineNumbers) {
    if (startsLine) ++lineNumber;
    int columns = std::max(kNumberDigits, digitsOf(lineNumber));
    numberLength =
        static_cast<size_t>(std::to_chars(number, std::end(number), lineNumber).ptr - number);
    *std::to_chars(digits, std::end(digits) - 1, columns).ptr = '\0';
    room -= columns * widthOf('0') + widthOf(' ');
  }

  bool first = true;
  do {
    Cursor to = c;
    bool marked = false;
    if (s.continueLines) {
      to = measureLine(c, end, room, goesOn, marked);
    } else {
      to = {end, 0, 0};
    }
    if ((first && formFeedSeen) || state.linesOnPage >= s.pageLength) beginImage();
    ++state.linesOnPage;
    out.write(marked ? "CM (" : "(");
    writeText(out, c, to);
    if (!s.lineNumbers) {
      out.write(") putl\n");
    } else if (first && startsLine) {
      out.write(") (");
      out.write(std::string_view(number, numberLength));
      out.write(") ");
      out.write(digits);
      out.write(" putn\n");
    } else {
      out.write(") ");
      out.write(digits);
      out.write(" NW putt\n");
    }
    c = to;
    first = false;
  } while (!atEnd(c, end));
}

}  // namespace kav
