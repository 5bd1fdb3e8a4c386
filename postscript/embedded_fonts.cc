#include "postscript/embedded_fonts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

#include "platform/bidi.h"

namespace kav {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes `bytes` as hexadecimal digits, 128 to a line.
void writeHex(DocumentWriter& out, std::string_view bytes) {
  char line[129];
  size_t used = 0;
  for (unsigned char byte : bytes) {
    line[used++] = kHexDigits[byte >> 4];
    line[used++] = kHexDigits[byte & 15];
    if (used == 128) {
      line[used] = '\n';
      out.write(std::string_view(line, 129));
      used = 0;
    }
  }
  if (used > 0) {
    line[used++] = '\n';
    out.write(std::string_view(line, used));
  }
}

// A character as the UTF-16BE hexadecimal string that `/GlyphNames2Unicode` maps to.
std::string utf16String(char32_t c) {
  char text[16];
  if (c < 0x10000) {
    std::snprintf(text, sizeof text, "<%04X>", static_cast<unsigned>(c));
  } else {
    unsigned v = static_cast<unsigned>(c) - 0x10000;
    std::snprintf(text, sizeof text, "<%04X%04X>", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
  }
  return text;
}

// The characters of a text as one such string.
std::string utf16String(const std::u32string& characters) {
  std::string text = "<";
  for (char32_t c : characters) {
    std::string one = utf16String(c);
    text.append(one, 1, one.size() - 2);
  }
  return text + ">";
}

// The name of glyph `glyph` in the Type 42 font of `subset`.
std::string glyphNameIn(const FaceSubset& subset, unsigned glyph) {
  return glyph < subset.glyphNames.size() ? subset.glyphNames[glyph] : embeddedGlyphName(glyph);
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// The font bounding box of `subset` in the units of an em.
std::string fontBox(const FaceSubset& subset) {
  double em = subset.unitsPerEm ? subset.unitsPerEm : 1000;
  return "[" + number(subset.bbox[0] / em) + " " + number(subset.bbox[1] / em) + " " +
         number(subset.bbox[2] / em) + " " + number(subset.bbox[3] / em) + "]";
}

// Each glyph of `subset` and the character it shows (the lowest, where several show it).
std::map<unsigned, char32_t> glyphCharacters(const FaceSubset& subset) {
  std::map<unsigned, char32_t> characters;
  for (const auto& [c, glyph] : subset.glyphs) characters.emplace(glyph, c);
  return characters;
}

}  // namespace

std::vector<size_t> sfntsBreaks(const std::string& font, size_t limit) {
  if (font.size() < 12) return {};
  unsigned tables = bigEndian(font, 4, 2);
  if (12 + tables * 16 > font.size()) return {};
  std::vector<size_t> ends;  // every place a string may end
  for (unsigned i = 0; i < tables; ++i) {
    size_t record = 12 + i * 16;
    size_t offset = bigEndian(font, record + 8, 4);
    size_t length = bigEndian(font, record + 12, 4);
    if (offset > font.size() || length > font.size() - offset) return {};
    ends.push_back(offset);
    if (font.compare(record, 4, "glyf") == 0 && length > limit) {
      std::string head;
      std::string loca;
      for (unsigned j = 0; j < tables; ++j) {
        size_t other = 12 + j * 16;
        size_t at = bigEndian(font, other + 8, 4);
        size_t size = bigEndian(font, other + 12, 4);
        if (at > font.size() || size > font.size() - at) return {};
        if (font.compare(other, 4, "head") == 0) head = font.substr(at, size);
        if (font.compare(other, 4, "loca") == 0) loca = font.substr(at, size);
      }
      if (head.size() < 54) return {};
      bool longOffsets = bigEndian(head, 50, 2) != 0;
      size_t step = longOffsets ? 4 : 2;
      for (size_t at = 0; at + step <= loca.size(); at += step) {
        size_t glyph = bigEndian(loca, at, static_cast<int>(step)) * (longOffsets ? 1 : 2);
        // An interpreter takes the last byte of a string of odd length for padding: a string
        // ends only at an even place.
        if (glyph <= length && (offset + glyph) % 2 == 0) ends.push_back(offset + glyph);
      }
    }
  }
  ends.push_back(font.size());
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  std::vector<size_t> breaks;
  size_t start = 0;
  while (start < font.size()) {
    // The farthest end within the limit.
    auto next = std::upper_bound(ends.begin(), ends.end(), start + limit);
    if (next == ends.begin() || *(next - 1) <= start) return {};
    start = *(next - 1);
    breaks.push_back(start);
  }
  return breaks;
}

std::string embeddedGlyphName(unsigned glyph) {
  return "g" + std::to_string(glyph);
}

bool writeType42Font(DocumentWriter& out, const std::string& name, const FaceSubset& subset) {
  if (subset.outlines != Outlines::kTrueType) return false;
  std::vector<size_t> breaks = sfntsBreaks(subset.font);
  if (breaks.empty()) return false;
  out.write("12 dict begin\n/FontName /" + name +
            " def\n/FontType 42 def\n/PaintType 0 def\n"
            "/FontMatrix [1 0 0 1 0 0] def\n/FontBBox " +
            fontBox(subset) +
            " def\n"
            "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for def\n");
  out.write("/CharStrings " + std::to_string(subset.advances.size()) +
            " dict dup begin\n/.notdef 0 def\n");
  for (unsigned glyph = 1; glyph < subset.advances.size(); ++glyph)
    out.write("/" + glyphNameIn(subset, glyph) + " " + std::to_string(glyph) + " def\n");
  if (!subset.glyphNames.empty()) {
    // A subset for shaped text: every glyph that shows characters maps to all of them.
    size_t texts = 0;
    for (const std::u32string& text : subset.glyphTexts) texts += text.empty() ? 0 : 1;
    out.write("end def\n/FontInfo 1 dict dup /GlyphNames2Unicode " + std::to_string(texts) +
              " dict dup begin\n");
    for (unsigned glyph = 1; glyph < subset.glyphTexts.size(); ++glyph) {
      std::u32string text = subset.glyphTexts[glyph];
      if (text.empty()) continue;
      // A reader spreads a glyph's characters over its width from the left: those of a
      // right-to-left ligature go in the order they stand, the last one read first.
      if (text.size() > 1 && needsReordering(text[0])) std::reverse(text.begin(), text.end());
      out.write("/" + glyphNameIn(subset, glyph) + " " + utf16String(text) + " def\n");
    }
  } else {
    std::map<unsigned, char32_t> characters = glyphCharacters(subset);
    out.write("end def\n/FontInfo 1 dict dup /GlyphNames2Unicode " +
              std::to_string(characters.size()) + " dict dup begin\n");
    for (const auto& [glyph, c] : characters)
      out.write("/" + embeddedGlyphName(glyph) + " " + utf16String(c) + " def\n");
  }
  out.write("end put def\n/sfnts [\n");
  size_t start = 0;
  for (size_t end : breaks) {
    out.write("<\n");
    writeHex(out, std::string_view(subset.font).substr(start, end - start));
    out.write(">\n");
    start = end;
  }
  out.write("] def\nFontName currentdict end definefont pop\n");
  return true;
}

void writeFontPage(DocumentWriter& out, const std::string& baseName, const std::string& pageName,
                   const FaceSubset& subset, const std::vector<char32_t>& page,
                   const std::vector<int>& widths) {
  std::vector<unsigned> glyphs(std::min<size_t>(page.size(), 256), 0);
  for (size_t code = 0; code < glyphs.size(); ++code) {
    auto glyph = subset.glyphs.find(page[code]);
    if (page[code] != 0 && glyph != subset.glyphs.end()) glyphs[code] = glyph->second;
  }
  writeGlyphPage(out, baseName, pageName, subset, glyphs, widths);
}

void writeGlyphPage(DocumentWriter& out, const std::string& baseName, const std::string& pageName,
                    const FaceSubset& subset, const std::vector<unsigned>& glyphs,
                    const std::vector<int>& widths) {
  out.write("/" + pageName + " /" + baseName +
            " findfont dup length dict begin\n"
            "{1 index /FID ne {def} {pop pop} ifelse} forall\n"
            "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\n");
  for (size_t code = 0; code < glyphs.size() && code < 256; ++code) {
    if (glyphs[code] == 0) continue;
    out.write("dup " + std::to_string(code) + " /" + glyphNameIn(subset, glyphs[code]) + " put\n");
  }
  out.write("def\n");
  if (!widths.empty()) {
    // The advances, in the units of an em of a Type 42 font's glyph space.
    out.write("/Metrics <<\n");
    for (size_t code = 0; code < glyphs.size() && code < 256 && code < widths.size(); ++code) {
      if (glyphs[code] == 0 || widths[code] < 0) continue;
      out.write("/" + glyphNameIn(subset, glyphs[code]) + " " + number(widths[code] / 1000.0) +
                "\n");
    }
    out.write(">> def\n");
  }
  out.write("/FontName 1 index def\ncurrentdict end definefont pop\n");
}

bool canWriteFont(const FaceSubset& subset) {
  if (subset.outlines == Outlines::kTrueType) return !sfntsBreaks(subset.font).empty();
  if (!subset.cidKeyed) return false;
  std::string cff = sfntTable(subset.font, "CFF ");
  std::string cidFontName = cffFontName(cff);
  return !cff.empty() && cidFontName.size() >= 8 &&
         cidFontName.find_first_of(" \t\r\n()<>[]{}/%") == std::string::npos;
}

bool writeCidFont(DocumentWriter& out, const std::string& name, const FaceSubset& subset,
                  const std::map<unsigned, int>* widths, int otherWidth,
                  const std::vector<std::pair<unsigned, unsigned>>* codes) {
  if (subset.outlines != Outlines::kCff || !canWriteFont(subset)) return false;
  std::string cff = sfntTable(subset.font, "CFF ");
  std::string cidFontName = cffFontName(cff);
  // The faces of a collection share one CFF table and so its name, which the CIDFont takes:
  // each subset's name begins with a tag of six letters made from `name` and a plus sign, as
  // the subsets of a PDF file are named, in place of the first seven characters.
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  for (size_t i = 0; i < 6; ++i, hash /= 26) cidFontName[i] = static_cast<char>('A' + hash % 26);
  cidFontName[6] = '+';
  if (!renameCffFont(cff, cidFontName)) return false;
  // The font set goes through the standard `StartData`, which reads its binary data from the
  // current file: the program that calls it is itself the decoded hexadecimal text.
  std::string program = "/FontSetInit /ProcSet findresource begin /" + cidFontName + " " +
                        std::to_string(cff.size()) + " StartData ";
  out.write("currentfile /ASCIIHexDecode filter cvx exec\n");
  writeHex(out, program);
  writeHex(out, cff);
  out.write(">\n");
  if (widths) {
    // A copy of the CIDFont whose procedure sets each glyph's advance (the first of the ten
    // metrics it is given, above the CID) to its width by CID, in the 1000 units of an em.
    std::string fixedName = cidFontName;
    fixedName[6] = '-';
    out.write("/" + cidFontName + " /CIDFont findresource dup length dict copy begin\n/KD " +
              std::to_string(widths->size() + 1) + " dict dup begin\n");
    for (const auto& [cid, width] : *widths)
      out.write(std::to_string(cid) + " " + std::to_string(width) + " def\n");
    out.write("end def\n/CDevProc { //KD 1 index known { //KD exch get } { pop " +
              std::to_string(otherWidth) +
              " } ifelse 11 -1 roll pop 10 1 roll } bind def\n/CIDFontName /" + fixedName +
              " def\ncurrentdict end /" + fixedName + " exch /CIDFont defineresource pop\n");
    cidFontName = fixedName;
  }
  // The composite font over it, which carries the text's characters by CID for the readers of
  // the document (Ghostscript looks for them in the font that is shown, not its descendant).
  std::string cmap = "Identity-H";
  if (codes) {
    // The CMap of its two-byte codes, a hundred codes to a block.
    cmap = name + "-Codes";
    out.write(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Identity) def "
        "/Supplement 0 def end def\n/CMapName /" +
        cmap + " def /CMapType 1 def\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n");
    char entry[32];
    for (size_t i = 0; i < codes->size(); i += 100) {
      size_t count = std::min<size_t>(100, codes->size() - i);
      out.write(std::to_string(count) + " begincidchar\n");
      for (size_t k = i; k < i + count; ++k) {
        std::snprintf(entry, sizeof entry, "<%04X> %u\n", (*codes)[k].first & 0xFFFF,
                      (*codes)[k].second);
        out.write(entry);
      }
      out.write("endcidchar\n");
    }
    out.write("endcmap CMapName currentdict /CMap defineresource pop end end\n");
  }
  std::map<unsigned, char32_t> characters = glyphCharacters(subset);
  out.write("/" + name + " 9 dict begin\n/FontName /" + name +
            " def\n/FontType 0 def\n"
            "/FMapType 9 def\n/CMap /" + cmap + " /CMap findresource def\n/Encoding [0] def\n"
            "/FDepVector [/" +
            cidFontName +
            " /CIDFont findresource] def\n"
            "/FontMatrix [1 0 0 1 0 0] def\n/FontInfo 1 dict dup /GlyphNames2Unicode " +
            std::to_string(characters.size()) + " dict dup begin\n");
  if (codes) {
    // Keyed by code, as Ghostscript's readers look them up through a CMap of codes.
    std::map<unsigned, unsigned> codeOfCid;
    for (const auto& [code, cid] : *codes) codeOfCid.emplace(cid, code);
    for (const auto& [glyph, c] : characters) {
      auto code = codeOfCid.find(subset.cids[glyph]);
      if (code != codeOfCid.end())
        out.write(std::to_string(code->second) + " " + utf16String(c) + " def\n");
    }
  } else {
    for (const auto& [glyph, c] : characters)
      out.write(std::to_string(subset.cids[glyph]) + " " + utf16String(c) + " def\n");
  }
  out.write("end put def\ncurrentdict end definefont pop\n");
  return true;
}

std::string cidCodes(const FaceSubset& subset, const std::u32string& text) {
  std::string codes = "<";
  for (char32_t c : text) {
    auto glyph = subset.glyphs.find(c);
    unsigned cid = glyph == subset.glyphs.end() ? 0 : subset.cids[glyph->second];
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", cid & 0xFFFF);
    codes += digits;
  }
  return codes + ">";
}

}  // namespace kav
