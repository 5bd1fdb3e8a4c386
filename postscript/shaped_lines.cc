#include "postscript/shaped_lines.h"

#include <algorithm>
#include <string>
#include <vector>

#include "faces/text_layout.h"
#include "platform/bidi.h"
#include "postscript/fallback_fonts.h"
#include "postscript/font_metrics.h"
#include "settings/print_settings.h"

namespace kav {
namespace {

bool inUse = false;

// The most numbers in one array of displacements: an array is built on the operand stack.
constexpr size_t kMostPlacedGlyphs = 48;

/// The width of each code of the re-encoded body font, thousandths of an em.
const std::vector<int>& bodyWidths() {
  static const std::vector<int> widths = [] {
    std::vector<int> w(256, 0);
    FontFace face = fontFace(printSettings.fontName);
    for (int code = 0; code < 256; ++code) w[static_cast<size_t>(code)] = std::max(0, firstGlyphWidth(face, codeGlyphNames(code)));
    return w;
  }();
  return widths;
}

/// The elements of a laid-out line as they are written, and its width.
struct LineElements {
  std::vector<std::string> elements;
  long long width = 0;
  // The string being built: its font (0 for the body font) and its text.
  bool open = false;
  uint16_t font = 0;
  std::string text;

  void close() {
    if (!open) return;
    std::string element;
    if (font != 0) element = "/X" + std::to_string(font);
    element += "(" + text + ")";
    elements.push_back(std::move(element));
    open = false;
    text.clear();
  }
  void put(uint16_t inFont, std::string_view codes) {
    if (!open || font != inFont) {
      close();
      open = true;
      font = inFont;
    }
    text += codes;
  }
};

std::string bodyCode(unsigned char code) {
  if (code == '(' || code == ')' || code == '\\') return std::string("\\") + static_cast<char>(code);
  return std::string(1, static_cast<char>(code));
}

}  // namespace

bool shapedLinesInUse() { return inUse; }
void setShapedLinesInUse(bool use) { inUse = use; }

bool needsLineLayout(const ShownLine& line) {
  if (!line.controls.empty()) return true;
  for (const ShownCharacter& s : line.characters) {
    if (s.font == 0 || s.character < 0x590) continue;
    const FallbackGlyph* glyph = fallbackGlyph(s.character);
    if (glyph != nullptr && glyph->complex) return true;
  }
  return false;
}

void writeLaidOutOperand(const ShownLine& line, DocumentWriter& out) {
  const DocumentFaces& faces = runDocumentFaces;
  const std::vector<ShownCharacter>& shown = line.characters;
  // The units of the line: its characters, and the controls of the algorithm where they stood.
  thread_local std::vector<LineUnit> units;
  thread_local std::vector<int> shownOf;  // by unit, its character in `shown`, or -1
  thread_local VisualLine visual;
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
  // Blanks between the letters of one face go into their run: a word space of the script, and
  // one run for a reader to take the words from.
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
  layOutLine(units, faces, visual);

  const bool monospace = faces.monospace();
  const std::vector<int>& widths = bodyWidths();
  const int spaceWidth = widths[' '];
  LineElements line_;
  for (const VisualItem& item : visual.items) {
    if (item.face < 0) {
      int index = shownOf[item.first];
      if (index < 0) continue;  // a control shows nothing
      const ShownCharacter& s = shown[static_cast<size_t>(index)];
      if (s.character == '\t') {
        int next = static_cast<size_t>(index) + 1 < shown.size()
                       ? shown[static_cast<size_t>(index) + 1].column
                       : line.columns;
        line_.put(0, std::string(static_cast<size_t>(next - s.column), ' '));
        line_.width += static_cast<long long>(next - s.column) * spaceWidth;
        continue;
      }
      if (s.font == 0) {
        unsigned char code = s.code;
        if (item.rightToLeft) {
          char32_t mirrored = mirroredCharacter(s.character);
          if (unsigned char other = textFontCode(mirrored); other != 0 && mirrored != s.character) code = other;
        }
        line_.put(0, bodyCode(code));
        line_.width += widths[code];
        continue;
      }
      const FallbackFont* font = fallbackFont(s.font);
      const FallbackGlyph* glyph = fallbackGlyph(s.character);
      std::string codes;
      if (font != nullptr && font->composite) codes += static_cast<char>(s.fontCode >> 8);
      codes += static_cast<char>(s.fontCode & 0xFF);
      line_.put(s.font, codes);
      line_.width += glyph != nullptr ? glyph->width : 0;
      continue;
    }
    // A shaped run: its glyphs in groups of one font, each placed from where the pen stands.
    line_.close();
    int extra = 0;
    if (monospace) {
      int cells = (item.width + 599) / 600;
      extra = cells * 600 - item.width;
    }
    size_t g = 0;
    const std::vector<PlacedGlyph>& glyphs = item.glyphs;
    // The cells' room left over goes where the text after the run follows: on its right in a
    // left-to-right run, on its left in a right-to-left one.
    if (item.rightToLeft && extra > 0) line_.elements.push_back("{" + std::to_string(extra) + " 0 KM}");
    while (g < glyphs.size()) {
      GlyphCode code = faces.glyphCode(item.face, glyphs[g].glyph);
      const bool natural = glyphs[g].natural;
      size_t end = g + 1;
      while (end < glyphs.size() && (natural || end - g < kMostPlacedGlyphs) &&
             glyphs[end].natural == natural &&
             faces.glyphCode(item.face, glyphs[end].glyph).font == code.font) {
        ++end;
      }
      std::string element;
      if (code.font != 0) element = "/X" + std::to_string(code.font);
      std::string codes;
      for (size_t k = g; k < end; ++k) {
        GlyphCode c = faces.glyphCode(item.face, glyphs[k].glyph);
        // A glyph that no font shows (none should) takes its place unseen.
        codes += static_cast<char>(c.font != 0 ? c.code : ' ');
      }
      if (natural) {
        // Glyphs at their own advances: a string of their page.
        line_.elements.push_back(element + "(" + codes + ")");
        g = end;
        continue;
      }
      std::string moves;
      for (size_t k = g; k < end; ++k) {
        int dx = glyphs[k].advance - glyphs[k].xOffset;
        int dy = -glyphs[k].yOffset;
        if (k + 1 < end) {
          dx += glyphs[k + 1].xOffset;
          dy += glyphs[k + 1].yOffset;
        }
        moves += (moves.empty() ? "" : " ") + std::to_string(dx) + " " + std::to_string(dy);
      }
      element += "{(" + codes + ")[" + moves + "] " + std::to_string(glyphs[g].xOffset) + " " +
                 std::to_string(glyphs[g].yOffset) + " KY}";
      line_.elements.push_back(std::move(element));
      g = end;
    }
    if (!item.rightToLeft && extra > 0) line_.elements.push_back("{" + std::to_string(extra) + " 0 KM}");
    line_.width += item.width + extra;
  }
  line_.close();
  if (visual.rightToLeft) {
    line_.elements.insert(line_.elements.begin(), "{" + std::to_string(line_.width) + " KR}");
  }
  if (line_.elements.empty()) line_.elements.push_back("()");
  const bool grouped = line_.elements.size() > kArrayGroup;
  out.write(grouped ? "[[" : "[");
  for (size_t i = 0; i < line_.elements.size(); ++i) {
    if (grouped && i > 0 && i % kArrayGroup == 0) out.write("][");
    out.write(line_.elements[i]);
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
      "/KR { KQ mul PRM exch sub currentpoint exch pop moveto } def\n");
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
