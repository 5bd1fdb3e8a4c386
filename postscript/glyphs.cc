#include "postscript/glyphs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/bidi.h"
#include "platform/unicode.h"
#include "postscript/fallback_fonts.h"
#include "postscript/line_breaks.h"
#include "postscript/shaped_lines.h"
#include "settings/print_settings.h"
#include "textio/byte_scan.h"

namespace kav {
namespace {

struct GlyphNames {
  char32_t character;
  const char* names;
};

// Every character of the Adobe Glyph List with its names, in order of the characters.
const GlyphNames kGlyphNames[] = {
#include "glyph_names.inc"
};

// The characters of Windows-1252 codes 128 to 159. The five codes it leaves undefined keep
// their own value, a C1 control, which shows as the replacement mark.
const char16_t kWindows1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t windows1252(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252[byte - 0x80] : byte;
}

/// The code of `c` in the re-encoded font, or 0 when it is shown by glyph name.
unsigned char codeOf(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  if (c < 0xA0) return kReplacementCode;
  if (c < 0x100) return static_cast<unsigned char>(c);
  // The Windows-1252 characters beyond ISO 8859-1 lie between U+0152 and U+2122.
  static const std::vector<unsigned char> windowsCodes = [] {
    std::vector<unsigned char> codes(0x2123, 0);
    for (int i = 0; i < 32; ++i) {
      if (kWindows1252[i] >= 0x100) codes[kWindows1252[i]] = static_cast<unsigned char>(0x80 + i);
    }
    return codes;
  }();
  return c < windowsCodes.size() ? windowsCodes[c] : 0;
}

void addShown(char32_t c, int tabInterval, ShownLine& line) {
  std::vector<ShownCharacter>& shown = line.characters;
  if (c == '\t') {
    if (tabInterval > 0) {
      shown.push_back({c, ' ', line.columns, false});
      line.columns += tabInterval - line.columns % tabInterval;
    } else {
      shown.push_back({' ', ' ', line.columns++, false});
    }
  } else if (c < 0x20 || c == 0x7F) {
    shown.push_back({'^', '^', line.columns++, false});
    char32_t letter = c ^ 0x40;
    shown.push_back({letter, static_cast<unsigned char>(letter), line.columns++, true});
  } else if (unsigned char code = codeOf(c)) {
    shown.push_back(
        {code == kReplacementCode ? kReplacementCharacter : c, code, line.columns++, false});
  } else if (const FallbackGlyph* glyph = fallbackGlyph(c)) {
    shown.push_back({c, 0, line.columns, glyph->columns == 0, glyph->font, glyph->code});
    line.columns += glyph->columns;
  } else if (int columns = characterColumns(c); columns > 0) {
    shown.push_back({kReplacementCharacter, kReplacementCode, line.columns++, false});
  } else if (tabInterval > 0 && needsReordering(c) && shapedLinesInUse()) {
    line.controls.emplace_back(shown.size(), c);
  }
  // A character that shows nothing of its own, or a mark without a glyph, is left out.
}

}  // namespace

unsigned char textFontCode(char32_t c) { return codeOf(c); }

int decodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& c) {
  unsigned char lead = p[0];
  int length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if (lead < 0xC2) {
    return 0;
  } else if (lead < 0xE0) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead < 0xF0) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead < 0xF5) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (p + i == end) return -1;
    unsigned char next = p[i];
    if (i == 1 ? next < low || next > high : next < 0x80 || next > 0xBF) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  return length;
}

void decodeText(std::string_view bytes, char encoding, int tabInterval, ShownLine& line) {
  std::u32string& characters = line.decoded;
  characters.resize(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  size_t count = 0;
  bool compose = false;
  while (p < end) {
    unsigned char byte = *p;
    char32_t c = byte;
    int length = 1;
    if (byte >= 0x80) {
      if (encoding == 'U') {
        length = decodeUtf8(p, end, c);
        if (length <= 0) {
          c = windows1252(byte);
          length = 1;
        }
        compose |= c >= 0x300 && mayChangeUnderNfc(c);
      } else if (encoding == 'W') {
        c = windows1252(byte);
      }
    }
    characters[count++] = c;
    p += length;
  }
  characters.resize(count);
  if (line.characters.empty()) line.controls.clear();
  if (compose) normalizeToNfc(characters);
  line.characters.reserve(line.characters.size() + characters.size() * 2);
  for (char32_t c : characters) addShown(c, tabInterval, line);
}

bool writeShownOperand(const ShownLine& line, DocumentWriter& out) {
  const std::vector<ShownCharacter>& shown = line.characters;
  // The elements of the array: each run of characters of one font, a run of another font than
  // the body font with that font's name before it.
  // A blank after a character of a page font that shows blanks stays in that font's string.
  bool named = false;
  for (const ShownCharacter& s : shown) named |= s.code == 0;
  std::vector<uint16_t> fonts;
  if (named) {
    fonts.resize(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      fonts[i] = shown[i].font;
      const FallbackFont* before = i > 0 ? fallbackFont(fonts[i - 1]) : nullptr;
      if (shown[i].character == ' ' && shown[i].font == 0 && before && before->space &&
          !before->composite) {
        fonts[i] = fonts[i - 1];
      }
    }
  }
  auto fontAt = [&](size_t i) -> uint16_t { return named ? fonts[i] : 0; };
  size_t elements = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (i == 0 || fontAt(i) != fontAt(i - 1)) ++elements;
  }
  // An array is built on the interpreter's operand stack: a long one is split into groups.
  bool grouped = elements > kArrayGroup;
  size_t inGroup = 0;
  auto beginElement = [&]() {
    if (grouped && inGroup == kArrayGroup) {
      out.write("][");
      inGroup = 0;
    }
    ++inGroup;
  };
  if (named) out.write(grouped ? "[[" : "[");
  // Coded characters are written straight into the document's buffer, each in at most four
  // bytes, in slices of at most 4096 characters (a title can be of any length).
  char* o = nullptr;
  char* limit = nullptr;
  auto room = [&](size_t i) {
    size_t size = 4 * std::min<size_t>(shown.size() - i, 4096) + 8;
    o = out.reserve(size);
    limit = o + size - 8;
  };
  bool inString = false;
  bool composite = false;  // the string's font takes two-byte codes
  for (size_t i = 0; i < shown.size(); ++i) {
    const ShownCharacter& s = shown[i];
    const uint16_t font = fontAt(i);
    if (i == 0 || font != fontAt(i - 1)) {
      if (inString) {
        *o++ = ')';
        out.commit(o);
      }
      beginElement();
      const FallbackFont* shownFont = fallbackFont(font);
      composite = shownFont && shownFont->composite;
      if (font != 0) {
        out.write("/X");
        out.writeNumber(font);
      }
      room(i);
      *o++ = '(';
      inString = true;
    }
    if (s.character == '\t') {
      int next = i + 1 < shown.size() ? shown[i + 1].column : line.columns;
      out.commit(o);
      out.spaces(static_cast<size_t>(next - s.column));
      room(i);
      continue;
    }
    if (o >= limit) {
      out.commit(o);
      room(i);
    }
    if (composite) {  // two bytes, neither of which needs an escape
      *o++ = static_cast<char>(s.fontCode >> 8);
      *o++ = static_cast<char>(s.fontCode & 0xFF);
      continue;
    }
    char code = static_cast<char>(s.font != 0 ? s.fontCode : s.code);  // a blank is a blank
    if (code == '(' || code == ')' || code == '\\') *o++ = '\\';
    *o++ = code;
  }
  if (inString) {
    *o++ = ')';
    out.commit(o);
  }
  if (!named && shown.empty()) out.write("()");
  if (named) out.write(grouped ? "]]" : "]");
  return named;
}

bool writeBodyLine(std::string_view bytes, char encoding, int tabInterval, DocumentWriter& out,
                   size_t* glyphs) {
  // The document's buffer takes a line of up to 2048 bytes whole (a chunk of 499 characters
  // without combining marks).
  if (tabInterval > 16 || bytes.size() > 2048) return false;
  const auto interval = static_cast<size_t>(tabInterval);
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  // Every byte takes at most two bytes of the document, a tab at most 16, and a block of 16 is
  // stored whole before its plain part is counted; glyph names are written while room is left.
  const size_t size = 18 * bytes.size() + 32 + 24 * bytes.size();
  char* start = out.reserve(size);
  char* limit = start + size;
  char* o = start;
  size_t column = 0;
  size_t elements = 1;  // of the array, should the line need one
  bool named = false;
  bool inString = true;
  uint16_t font = 0;  // the font of the string being written, 0 for the body font
  bool fontSpace = false;  // that font shows a blank
  const long long widest = layoutWidestCharacter();
  // A character of another font of the prolog that this pass writes: one that takes a column,
  // no more room than the layout allows for its columns, that NFC leaves as it is and that
  // needs neither shaping nor reordering. Any other is written as decoded text is.
  auto writtenHere = [widest](const FallbackGlyph* glyph) {
    return glyph != nullptr && !glyph->mayCompose && glyph->columns != 0 && !glyph->complex &&
           !(widest > 0 && glyph->width > widest * glyph->columns);
  };
  // Text of the body font goes into a string of the body font: one is begun after another's.
  auto openString = [&]() {
    if (!inString || font != 0) {
      if (inString) *o++ = ')';
      *o++ = '(';
      inString = true;
      font = 0;
      ++elements;
    }
  };
  *o++ = '(';
  // The bytes that need a look in the 16 from `scanned` on (a bit past the end of the line
  // too), kept while `p` stays among them; beyond them, bits stand for bytes not yet looked at.
  const char* scanned = p;
  unsigned scannedMask = 0;
  bool unscanned = true;
  while (p < end) {
    size_t offset = static_cast<size_t>(p - scanned);
    if (unscanned || offset >= 16) {
      unscanned = false;
      scanned = p;
      offset = 0;
      scannedMask = matchesIn16<'(', ')', '\\', '\t'>(p) | controlsOrHighIn16(p);
      size_t left = static_cast<size_t>(end - p);
      if (left < 16) scannedMask |= 1u << left;
    }
    unsigned mask = offset == 0 ? scannedMask : (scannedMask >> offset) | (~0u << (16 - offset));
    if ((mask & 1u) == 0) {  // a run of plain bytes, up to the next byte that needs a look
      if (font != 0 && fontSpace && *p == ' ') {
        // Blanks after a character of a page font that shows them stay in its string.
        size_t plain = mask == 0 ? 16 : static_cast<size_t>(__builtin_ctz(mask));
        size_t blanks = 0;
        while (blanks < plain && p[blanks] == ' ') *o++ = p[blanks++];
        p += blanks;
        column += blanks;
        continue;
      }
      openString();
      std::memcpy(o, p, 16);
      size_t plain = mask == 0 ? 16 : static_cast<size_t>(__builtin_ctz(mask));
      p += plain;
      o += plain;
      column += plain;
      continue;
    }
    auto byte = static_cast<unsigned char>(*p);
    if (byte == '(' || byte == ')' || byte == '\\') {
      openString();
      *o++ = '\\';
      *o++ = *p++;
      ++column;
      continue;
    }
    if (byte == '\t') {
      openString();
      size_t spaces = interval - column % interval;
      std::memset(o, ' ', 16);
      o += spaces;
      column += spaces;
      ++p;
      continue;
    }
    if (byte < 0x80) {
      openString();
      *o++ = '^';
      if (byte == 0x1C) *o++ = '\\';  // ^\ holds a backslash
      *o++ = static_cast<char>(byte ^ 0x40);
      column += 2;
      ++p;
      continue;
    }
    char32_t c = byte;
    int length = 1;
    auto next = static_cast<unsigned char>(p + 1 < end ? p[1] : 0);
    if (encoding == 'U' && byte >= 0xC2 && byte <= 0xDF && (next & 0xC0) == 0x80) {
      // Two bytes, the form of every Latin, Greek and Cyrillic letter: always well formed.
      c = static_cast<char32_t>((byte & 0x1F) << 6 | (next & 0x3F));
      length = 2;
    } else if (encoding == 'U' && byte >= 0xE1 && byte <= 0xEF && byte != 0xED && p + 2 < end &&
               (next & 0xC0) == 0x80 && (static_cast<unsigned char>(p[2]) & 0xC0) == 0x80) {
      // Three bytes without the exceptions of their range: most scripts of Asia.
      c = static_cast<char32_t>((byte & 0x0F) << 12 | (next & 0x3F) << 6 |
                                (static_cast<unsigned char>(p[2]) & 0x3F));
      length = 3;
    } else if (encoding == 'U') {
      length = decodeUtf8(reinterpret_cast<const unsigned char*>(p),
                          reinterpret_cast<const unsigned char*>(end), c);
      if (length <= 0) {
        c = windows1252(byte);
        length = 1;
      }
    } else if (encoding == 'W') {
      c = windows1252(byte);
    }
    p += length;
    ++column;
    // A character of another font is looked up first: it has no code of the body font.
    const FallbackGlyph* glyph = c >= 0x100 ? fallbackGlyph(c) : nullptr;
    if (glyph == nullptr) {
      if (unsigned char code = c >= 0xA0 && c < 0x100 ? static_cast<unsigned char>(c)
                                                      : codeOf(c)) {
        openString();
        *o++ = static_cast<char>(code);
        continue;
      }
    }
    // A character of another font of the prolog: the line becomes an array of strings, a
    // string of another font than the body font after that font's name. One that no font
    // shows, or that this pass does not write, makes the line decoded text.
    if (!writtenHere(glyph) ||
        static_cast<size_t>(limit - o) < 18 * static_cast<size_t>(end - p) + 48) {
      return false;
    }
    column += glyph->columns - 1u;
    if (!named) {  // the line becomes an array: "[" before its first string
      named = true;
      if (o == start + 1) {
        --elements;
        inString = false;
        o = start;
      } else {
        std::memmove(start + 1, start, static_cast<size_t>(o - start));
        ++o;
      }
      *start = '[';
      if (o == start) ++o;
    }
    if (!inString || font != glyph->font) {
      if (inString) *o++ = ')';
      *o++ = '/';
      *o++ = 'X';
      char digits[8];
      int count = 0;
      for (unsigned n = glyph->font; n != 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
      while (count > 0) *o++ = digits[--count];
      *o++ = '(';
      inString = true;
      font = glyph->font;
      fontSpace = glyph->fontSpace && !glyph->composite;
      if (++elements > kArrayGroup) return false;
    }
    if (glyph->composite) {
      *o++ = static_cast<char>(glyph->code >> 8);
      *o++ = static_cast<char>(glyph->code & 0xFF);
      // The rest of a run of the same composite font at once: characters of three bytes (the
      // scripts of East Asia), each two bytes of the document.
      while (encoding == 'U' && end - p >= 3) {
        auto lead = static_cast<unsigned char>(p[0]);
        auto second = static_cast<unsigned char>(p[1]);
        auto third = static_cast<unsigned char>(p[2]);
        if (lead < 0xE1 || lead > 0xEF || lead == 0xED || (second & 0xC0) != 0x80 ||
            (third & 0xC0) != 0x80) {
          break;
        }
        const FallbackGlyph* sign = fallbackGlyph(
            static_cast<char32_t>((lead & 0x0F) << 12 | (second & 0x3F) << 6 | (third & 0x3F)));
        if (!writtenHere(sign) || sign->font != font) break;
        *o++ = static_cast<char>(sign->code >> 8);
        *o++ = static_cast<char>(sign->code & 0xFF);
        p += 3;
        column += sign->columns;
      }
      continue;
    }
    *o++ = static_cast<char>(glyph->code & 0xFF);
    // The rest of a word of the same page at once: its letters of two bytes (Greek, Cyrillic,
    // Latin Extended), and the blanks after them where the page shows blanks. Each takes one
    // byte of the document for at least one of the line, so the room left stays enough.
    while (encoding == 'U' && end - p >= 2) {
      auto lead = static_cast<unsigned char>(p[0]);
      if (lead == ' ') {
        if (!fontSpace) break;
        *o++ = ' ';
        ++p;
        ++column;
        continue;
      }
      auto trail = static_cast<unsigned char>(p[1]);
      if (lead < 0xC4 || lead > 0xDF || (trail & 0xC0) != 0x80) break;  // below U+0100 too
      const FallbackGlyph* letter =
          fallbackGlyph(static_cast<char32_t>((lead & 0x1F) << 6 | (trail & 0x3F)));
      if (!writtenHere(letter) || letter->font != font) break;
      *o++ = static_cast<char>(letter->code & 0xFF);
      p += 2;
      column += letter->columns;
    }
  }
  if (elements > kArrayGroup) return false;
  if (inString) *o++ = ')';
  if (named) {
    std::memcpy(o, "] putgl\r\n", 9);
    o += 9;
  } else {
    std::memcpy(o, " putl\r\n", 7);
    o += 7;
  }
  out.commit(o);
  if (glyphs != nullptr) *glyphs = column;
  return true;
}

std::string codeGlyphNames(int code) {
  if (code < 0x20) return "[/.notdef]";
  if (code == kReplacementCode) return "[/question]";
  char32_t c = windows1252(static_cast<unsigned char>(code));
  if (c >= 0x80 && c < 0xA0) return "[/question]";
  std::string names(glyphNames(c));
  // Fonts without the no-break space or the soft hyphen show them as they look.
  if (c == 0xA0) names.insert(names.size() - 1, "/space");
  if (c == 0xAD) names.insert(names.size() - 1, "/hyphen");
  return names;
}

void writeDecodedLine(std::string_view segment, DocumentWriter& out, ShownLine& shown) {
  if (!segment.empty() && segment.back() == '\n') segment.remove_suffix(1);
  if (writeBodyLine(segment, printSettings.textEncoding, printSettings.tabInterval, out)) return;
  shown.characters.clear();
  shown.columns = 0;
  decodeText(segment, printSettings.textEncoding, printSettings.tabInterval, shown);
  out.write(writeBodyOperand(shown, out) ? " putgl\n" : " putl\n");
}

bool writeBodyOperand(const ShownLine& line, DocumentWriter& out) {
  if (shapedLinesInUse() && needsLineLayout(line)) {
    writeLaidOutOperand(line, out);
    return true;
  }
  return writeShownOperand(line, out);
}

std::string_view glyphNames(char32_t c) {
  // The last character looked up in each of 256 places, as lines repeat their characters.
  struct Cached {
    char32_t character = 0;
    std::string_view names;
  };
  thread_local Cached cache[256];
  Cached& cached = cache[c & 0xFF];
  if (cached.character == c && !cached.names.empty()) return cached.names;
  const GlyphNames* end = kGlyphNames + sizeof kGlyphNames / sizeof kGlyphNames[0];
  const GlyphNames* found = std::lower_bound(
      kGlyphNames, end, c, [](const GlyphNames& g, char32_t key) { return g.character < key; });
  if (found != end && found->character == c) {
    cached = {c, found->names};
    return cached.names;
  }
  thread_local char text[16];
  std::snprintf(text, sizeof text, c > 0xFFFF ? "[/u%X]" : "[/uni%04X]", static_cast<unsigned>(c));
  return text;
}

void writeGlyphProlog(DocumentWriter& out) {
  // KF is the font and KC its CharStrings (null in a font without them: then the first name of
  // each array is taken, and characters shown by name show the mark). KP picks the name of an
  // array that the font has, else the mark. KE holds the name arrays of the 256 codes.
  out.write("/KF /");
  out.write(printSettings.fontName);
  out.write(" findfont def\n");
  out.write("/KC KF /CharStrings known { KF /CharStrings get } { null } ifelse def\n");
  out.write(
      "/KP { KC null eq { 0 get } { /question exch { dup KC exch known { exch pop exit } "
      "{ pop } ifelse } forall } ifelse } def\n");
  out.write("/KE [\n");
  for (int code = 0; code < 256; ++code) {
    out.write(codeGlyphNames(code));
    out.write(code % 8 == 7 ? "\n" : " ");
  }
  out.write("] def\n");
  out.write(
      "KF dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
      "/Encoding [ KE { KP } forall ] def currentdict end /");
  out.write(kTextFont);
  out.write(" exch definefont pop\n");
  if (fallbackFontsInUse()) {
    writeFallbackFonts(out);
    // KS shows the strings of a line (and the groups of them that a long line is split into),
    // each in the body font KB but one after a font's name, which it shows in that font: at the
    // body's size, or with KZ 1 at the header's. A right-aligned text is measured by showing it
    // on no device.
    out.write(
        "/KZ 0 def\n"
        "/KS { /KB currentfont def { dup type /stringtype eq { show KB setfont } { dup type "
        "/nametype eq { load KZ get setfont } { KS } ifelse } ifelse } forall } def\n"
        "/putgl { currentpoint 3 -1 roll KS moveto LnDn } def\n"
        "/puthgl { /KZ 1 def currentpoint 3 -1 roll KS moveto HLnDn /KZ 0 def } def\n"
        "/putrightg { /KZ 1 def dup gsave nulldevice 0 0 moveto KS currentpoint pop grestore neg 0 "
        "rmoveto KS /KZ 0 def } def\n");
    return;
  }
  // KG shows one glyph by name, KS the strings and glyph-name arrays of a line (and the groups
  // of them that a long line is split into), KW their width.
  out.write(
      "/KG { KC null eq { pop (\\177) show } { KP glyphshow } ifelse } def\n"
      "/KS { { dup type /stringtype eq { show } { dup 0 get type /nametype eq { KG } { KS } "
      "ifelse } ifelse } forall } def\n"
      "/KW { 0 exch { dup type /stringtype eq { stringwidth pop } { dup 0 get type /nametype eq "
      "{ gsave nulldevice 0 0 moveto KG currentpoint pop grestore } { KW } ifelse } ifelse add } "
      "forall } def\n"
      "/putgl { currentpoint 3 -1 roll KS moveto LnDn } def\n"
      "/puthgl { currentpoint 3 -1 roll KS moveto HLnDn } def\n"
      "/putrightg { dup KW neg 0 rmoveto KS } def\n");
}

}  // namespace kav
