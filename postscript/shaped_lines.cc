#include "postscript/shaped_lines.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "faces/text_layout.h"
#include "platform/bidi.h"
#include "platform/thread_scratch.h"
#include "postscript/fallback_fonts.h"
#include "postscript/font_metrics.h"
#include "settings/print_settings.h"

namespace kav {
namespace {

bool inUse = false;

// The room kept at the image's right edge for the continuation mark of -C, thousandths of an
// em (as the layout keeps it).
constexpr long long kContinuationMarkRoom = 600;

// The most numbers in one array of displacements: an array is built on the operand stack.
constexpr size_t kMostPlacedGlyphs = 48;

/// The width of each code of the re-encoded body font, thousandths of an em.
const std::vector<int>& bodyWidths() {
  static const std::vector<int> widths = [] {
    std::vector<int> w(256, 0);
    FontFace face = fontFace(printSettings.fontName);
    for (int code = 0; code < 256; ++code)
      w[static_cast<size_t>(code)] = std::max(0, firstGlyphWidth(face, codeGlyphNames(code)));
    return w;
  }();
  return widths;
}

/// The elements of a laid-out line as they are written, one after another, and its width.
struct LineElements {
  std::string text;
  std::vector<size_t> starts;  // where each element begins in `text`
  long long width = 0;
  // The string of characters being built: its font (0 for the body font).
  bool open = false;
  uint16_t font = 0;

  void clear() {
    text.clear();
    starts.clear();
    width = 0;
    open = false;
  }
  void number(long long value) {
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }
  void begin() {
    close();
    starts.push_back(text.size());
  }
  void close() {
    if (open) text += ')';
    open = false;
  }
  void fontName(uint16_t inFont) {
    if (inFont == 0) return;
    text += "/X";
    number(inFont);
  }
  /// Appends characters to the string of `inFont`, begun when the string before is another's.
  void put(uint16_t inFont, std::string_view codes) {
    if (!open || font != inFont) {
      begin();
      fontName(inFont);
      text += '(';
      open = true;
      font = inFont;
    }
    text += codes;
  }
  /// The text, in logical order, that the glyphs up to `endActualText` show, for a reader that
  /// copies them: a UTF-16 string (with its byte order mark) for `KA`.
  void actualText(const std::u32string& shows) {
    begin();
    text += "{(\\376\\377";
    auto unit = [this](unsigned value) {
      for (unsigned byte : {value >> 8, value & 0xFF}) {
        if (byte < 0x20 || byte > 0x7E || byte == '(' || byte == ')' || byte == '\\') {
          char octal[5] = {'\\', static_cast<char>('0' + (byte >> 6)),
                           static_cast<char>('0' + ((byte >> 3) & 7)),
                           static_cast<char>('0' + (byte & 7)), 0};
          text += octal;
        } else {
          text += static_cast<char>(byte);
        }
      }
    };
    for (char32_t c : shows) {
      if (c >= 0x10000) {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        unit(c);
      }
    }
    text += ") KA}";
  }
  void endActualText() {
    begin();
    text += "{KE}";
  }
  /// A move by `dx`, thousandths of an em.
  void move(int dx) {
    begin();
    text += '{';
    number(dx);
    text += " 0 KM}";
  }
};

/// The units of `line` for its layout: its characters, and the controls of the algorithm where
/// they stood (`shownOf` -1); blanks between the letters of one face go into their run, a word
/// space of the script and one run for a reader to take the words from.
void lineUnits(const ShownLine& line, std::vector<LineUnit>& units, std::vector<int>& shownOf) {
  const std::vector<ShownCharacter>& shown = line.characters;
  units.clear();
  shownOf.clear();
  size_t control = 0;
  for (size_t i = 0; i <= shown.size(); ++i) {
    while (control < line.controls.size() && line.controls[control].first == i) {
      units.push_back({line.controls[control++].second, -1});
      shownOf.push_back(-1);
    }
    if (i == shown.size()) break;
    const ShownCharacter& s = shown[i];
    LineUnit unit{s.character, -1};
    if (s.font != 0) {
      const FallbackGlyph* glyph = fallbackGlyph(s.character);
      if (glyph != nullptr && glyph->shaped) unit.face = fallbackFont(s.font)->face;
    }
    units.push_back(unit);
    shownOf.push_back(static_cast<int>(i));
  }
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].character != ' ' || units[i].face >= 0) continue;
    size_t next = i;
    while (next < units.size() && units[next].character == ' ') ++next;
    if (i > 0 && next < units.size() && units[i - 1].face >= 0 &&
        units[i - 1].face == units[next].face) {
      for (size_t k = i; k < next; ++k) units[k].face = units[next].face;
    }
    i = next - 1;
  }
}

}  // namespace

void shapeLinesAhead(const std::vector<std::string_view>& lines) {
  auto& shown = threadScratch<ShownLine>([] {});
  auto& laidOut = threadScratch<std::vector<std::vector<LineUnit>>>([] {});
  auto& shownOf = threadScratch<std::vector<int>>([] {});
  size_t count = 0;
  for (std::string_view segment : lines) {
    if (!segment.empty() && segment.back() == '\n') segment.remove_suffix(1);
    shown.characters.clear();
    shown.columns = 0;
    decodeText(segment, printSettings.textEncoding, printSettings.tabInterval, shown);
    if (!needsLineLayout(shown)) continue;
    if (laidOut.size() <= count) laidOut.resize(count + 1);
    lineUnits(shown, laidOut[count++], shownOf);
  }
  laidOut.resize(count);
  if (count > 0) shapeAhead(laidOut, runDocumentFaces);
}

bool shapedLinesInUse() {
  return inUse;
}
void setShapedLinesInUse(bool use) {
  inUse = use;
}

bool needsLineLayout(const ShownLine& line) {
  if (!line.controls.empty()) return true;
  for (const ShownCharacter& s : line.characters) {
    if (s.font == 0 || s.character < 0x590) continue;
    const FallbackGlyph* glyph = fallbackGlyph(s.character);
    if (glyph != nullptr && glyph->complex) return true;
  }
  return false;
}

namespace {

/// Whether the texts of the glyphs of the shaped run `item`, left to right, are the characters
/// of its units.
bool readsAsItsText(const VisualItem& item, const std::vector<LineUnit>& units,
                    const DocumentFaces& faces) {
  const std::vector<std::u32string>& texts =
      faces.faces()[static_cast<size_t>(item.face)].subset.glyphTexts;
  const uint32_t end =
      std::min<uint32_t>(item.first + item.count, static_cast<uint32_t>(units.size()));
  uint32_t at = item.first;
  for (const PlacedGlyph& glyph : item.glyphs) {
    if (glyph.kept >= texts.size()) continue;
    for (char32_t c : texts[glyph.kept]) {
      if (at == end || units[at].character != c) return false;
      ++at;
    }
  }
  return at == item.first + item.count;
}

/// Lays out `line` into the elements `line_`; whether it reads from the right.
bool buildLaidOutLine(const ShownLine& line, LineElements& line_) {
  const DocumentFaces& faces = runDocumentFaces;
  const std::vector<ShownCharacter>& shown = line.characters;
  auto& units = threadScratch<std::vector<LineUnit>>([] {});
  auto& shownOf =
      threadScratch<std::vector<int>>([] {});  // by unit, its character in `shown`, or -1
  auto& visual = threadScratch<VisualLine>([] {});
  lineUnits(line, units, shownOf);
  layOutLine(units, faces, visual);

  const bool monospace = faces.monospace();
  const std::vector<int>& widths = bodyWidths();
  const int spaceWidth = widths[' '];
  line_.clear();
  char one[2];
  // In Courier the tab stops of a right-to-left line count from its right end: each tab fills
  // the cells up to the next stop from there, the items to its right (a shaped run in its whole
  // cells) counted.
  auto& tabCells = threadScratch<std::vector<int>>([] {});  // by item, the cells of a tab, or -1
  tabCells.assign(visual.items.size(), -1);
  if (visual.rightToLeft && monospace && printSettings.tabInterval > 0) {
    long long cells = 0;
    for (size_t k = visual.items.size(); k-- > 0;) {
      const VisualItem& item = visual.items[k];
      if (item.face >= 0) {
        cells += (item.width + 599) / 600;
        continue;
      }
      int index = shownOf[item.first];
      if (index < 0) continue;
      const ShownCharacter& s = shown[static_cast<size_t>(index)];
      if (s.character == '\t') {
        const int interval = printSettings.tabInterval;
        tabCells[k] = interval - static_cast<int>(cells % interval);
        cells += tabCells[k];
      } else {
        const FallbackGlyph* glyph = s.font != 0 ? fallbackGlyph(s.character) : nullptr;
        cells += glyph != nullptr ? glyph->columns : 1;
      }
    }
  }
  for (size_t itemIndex = 0; itemIndex < visual.items.size(); ++itemIndex) {
    const VisualItem& item = visual.items[itemIndex];
    if (item.face < 0) {
      int index = shownOf[item.first];
      if (index < 0) continue;  // a control shows nothing
      const ShownCharacter& s = shown[static_cast<size_t>(index)];
      if (s.character == '\t') {
        int next = static_cast<size_t>(index) + 1 < shown.size()
                       ? shown[static_cast<size_t>(index) + 1].column
                       : line.columns;
        int spaces = tabCells[itemIndex] >= 0 ? tabCells[itemIndex] : next - s.column;
        line_.put(0, std::string(static_cast<size_t>(spaces), ' '));
        line_.width += static_cast<long long>(spaces) * spaceWidth;
        continue;
      }
      if (s.font == 0) {
        unsigned char code = s.code;
        if (item.rightToLeft) {
          char32_t mirrored = mirroredCharacter(s.character);
          if (unsigned char other = textFontCode(mirrored); other != 0 && mirrored != s.character)
            code = other;
        }
        size_t length = 0;
        if (code == '(' || code == ')' || code == '\\') one[length++] = '\\';
        one[length++] = static_cast<char>(code);
        line_.put(0, std::string_view(one, length));
        line_.width += widths[code];
        continue;
      }
      const FallbackFont* font = fallbackFont(s.font);
      const FallbackGlyph* glyph = fallbackGlyph(s.character);
      size_t length = 0;
      if (font != nullptr && font->composite) one[length++] = static_cast<char>(s.fontCode >> 8);
      one[length++] = static_cast<char>(s.fontCode & 0xFF);
      line_.put(s.font, std::string_view(one, length));
      line_.width += glyph != nullptr ? glyph->width : 0;
      continue;
    }
    // A shaped run: its glyphs in groups of one font, a string where they stand at their own
    // advances, else each placed from where the pen stands.
    line_.close();
    int extra = 0;
    if (monospace) {
      int cells = (item.width + 599) / 600;
      extra = cells * 600 - item.width;
    }
    size_t g = 0;
    const std::vector<PlacedGlyph>& glyphs = item.glyphs;
    // A left-to-right run whose glyphs, read in the order they stand, do not give its
    // characters (a vowel sign drawn before the consonant it follows) carries its text, so that
    // a reader copies the characters in their order. (A reader puts right-to-left runs in
    // order by itself.)
    const bool carriesText = !item.rightToLeft && !readsAsItsText(item, units, faces);
    if (carriesText) {
      std::u32string shows;
      for (uint32_t u = item.first; u < item.first + item.count && u < units.size(); ++u) {
        shows += units[u].character;
      }
      line_.actualText(shows);
    }
    // The cells' room left over goes where the text after the run follows: on its right in a
    // left-to-right run, on its left in a right-to-left one.
    if (item.rightToLeft && extra > 0) line_.move(extra);
    while (g < glyphs.size()) {
      GlyphCode code = faces.keptGlyphCode(item.face, glyphs[g].kept);
      const bool natural = glyphs[g].natural;
      size_t end = g + 1;
      while (end < glyphs.size() && (natural || end - g < kMostPlacedGlyphs) &&
             glyphs[end].natural == natural &&
             faces.keptGlyphCode(item.face, glyphs[end].kept).font == code.font) {
        ++end;
      }
      line_.begin();
      line_.fontName(code.font);
      line_.text += natural ? "(" : "{(";
      for (size_t k = g; k < end; ++k) {
        GlyphCode c = faces.keptGlyphCode(item.face, glyphs[k].kept);
        // A glyph that no font shows (none should) takes its place unseen.
        line_.text += static_cast<char>(c.font != 0 ? c.code : ' ');
      }
      line_.text += ')';
      if (!natural) {
        line_.text += '[';
        for (size_t k = g; k < end; ++k) {
          int dx = glyphs[k].advance - glyphs[k].xOffset;
          int dy = -glyphs[k].yOffset;
          if (k + 1 < end) {
            dx += glyphs[k + 1].xOffset;
            dy += glyphs[k + 1].yOffset;
          }
          if (k > g) line_.text += ' ';
          line_.number(dx);
          line_.text += ' ';
          line_.number(dy);
        }
        line_.text += "] ";
        line_.number(glyphs[g].xOffset);
        line_.text += ' ';
        line_.number(glyphs[g].yOffset);
        line_.text += " KY}";
      }
      g = end;
    }
    if (carriesText) line_.endActualText();
    if (!item.rightToLeft && extra > 0) line_.move(extra);
    line_.width += item.width + extra;
  }
  line_.close();
  return visual.rightToLeft;
}

}  // namespace

long long laidOutWidth(const ShownLine& line) {
  auto& line_ = threadScratch<LineElements>([] {});
  buildLaidOutLine(line, line_);
  return line_.width;
}

void writeLaidOutOperand(const ShownLine& line, DocumentWriter& out) {
  auto& line_ = threadScratch<LineElements>([] {});
  const bool rightToLeft = buildLaidOutLine(line, line_);
  // A right-to-left line begins with the move to where it must begin.
  size_t elements = line_.starts.size() + (rightToLeft ? 1 : 0);
  const bool grouped = elements > kArrayGroup;
  out.write(grouped ? "[[" : "[");
  size_t written = 0;
  if (rightToLeft) {
    // With -C it ends where the room kept for the continuation mark begins.
    out.write("{");
    out.writeNumber(line_.width + (printSettings.continueLines ? kContinuationMarkRoom : 0));
    out.write(" KR}");
    ++written;
  }
  if (elements == 0) out.write("()");
  for (size_t i = 0; i < line_.starts.size(); ++i, ++written) {
    if (grouped && written > 0 && written % kArrayGroup == 0) out.write("][");
    size_t from = line_.starts[i];
    size_t to = i + 1 < line_.starts.size() ? line_.starts[i + 1] : line_.text.size();
    out.write(std::string_view(line_.text).substr(from, to - from));
  }
  out.write(grouped ? "]]" : "]");
}

void writeShapedLineProlog(DocumentWriter& out) {
  // KQ is an em of the text being shown in the document's units (the body's or, with KZ 1,
  // the header's size, per thousand); KY shows a string at its displacements after a move to
  // its first glyph, KM moves, and KR moves to where a line of that width ends at the image's
  // right edge.
  out.write(
      "/KQ { KZ 0 eq { PtSize } { HeaderPtSize } ifelse 1000 div } def\n"
      "/KY { KQ /Kk exch def Kk mul exch Kk mul exch rmoveto [ exch { Kk mul } forall ] xyshow "
      "} def\n"
      "/KM { KQ /Kk exch def Kk mul exch Kk mul exch rmoveto } def\n"
      "/KR { KQ mul PRM exch sub currentpoint exch pop moveto } def\n"
      // KA and KE begin and end a run's text for a reader that copies it, where the
      // interpreter makes PDF; elsewhere they do nothing.
      "/KA { /pdfmark where { pop mark exch /Span exch << exch /ActualText exch >> /BDC pdfmark "
      "} { pop } ifelse } def\n"
      "/KE { /pdfmark where { pop mark /EMC pdfmark } if } def\n");
  if (fallbackFontsInUse()) {
    out.write(
        "/KS { /KB currentfont def { dup type /stringtype eq { show KB setfont } { dup type "
        "/nametype eq { load KZ get setfont } { dup xcheck { exec KB setfont } { KS } ifelse } "
        "ifelse } ifelse } forall } def\n");
  } else {
    out.write(
        "/KZ 0 def\n"
        "/KS { { dup type /stringtype eq { show } { dup xcheck { exec } { dup 0 get type "
        "/nametype eq { KG } { KS } ifelse } ifelse } ifelse } forall } def\n");
  }
}

}  // namespace kav
