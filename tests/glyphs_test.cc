// Text read as UTF-8, ISO 8859-1 and Windows-1252 through the text pipeline: the characters each
// body line shows, read back from the document itself (the codes of its re-encoded font, whose
// glyph-name arrays the prolog lists, and the codes of the fonts that the prolog defines for the
// characters beyond them, whose glyphs its pages and embedded faces name).

#include "postscript/glyphs.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "tests/test_support.h"

namespace kav {
namespace {

using testing::printToMemory;
using testing::utf8;

const std::string kMark = "\xEF\xBF\xBD";  // U+FFFD, the replacement mark

/// The character a glyph-name array "[/a/b/uniXXXX]" stands for, by its uniXXXX (or uXXXXX)
/// name, as UTF-8; the mark for "[/question]".
std::string characterOfNames(const std::string& names) {
  if (names == "[/question]") return kMark;
  for (size_t at = names.find("/u"); at != std::string::npos; at = names.find("/u", at + 1)) {
    size_t digits = names.compare(at, 4, "/uni") == 0 ? at + 4 : at + 2;
    size_t stop = names.find_first_of("/]", digits);
    std::string hex = names.substr(digits, stop - digits);
    if (hex.size() >= 4 && hex.size() <= 6 &&
        hex.find_first_not_of("0123456789ABCDEF") == std::string::npos) {
      return utf8(std::stoul(hex, nullptr, 16));
    }
  }
  ADD_FAILURE() << "no uni name in " << names;
  return "";
}

/// The character of the UTF-16 text "<D83DDE00>" of a /GlyphNames2Unicode entry, as UTF-8.
std::string characterOfUtf16(const std::string& hex) {
  // One character, or the several of a ligature, four digits to each UTF-16 unit.
  std::string text;
  for (size_t at = 0; at + 4 <= hex.size(); at += 4) {
    unsigned long c = std::stoul(hex.substr(at, 4), nullptr, 16);
    if (c >= 0xD800 && c < 0xDC00 && at + 8 <= hex.size()) {
      unsigned long low = std::stoul(hex.substr(at + 4, 4), nullptr, 16);
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      at += 4;
    }
    text += utf8(c);
  }
  return text;
}

/// What the codes of each font of a document show, each code as UTF-8: font 0 is the
/// re-encoded body font, font N the font /XN of the prolog.
using FontCodes = std::map<int, std::map<unsigned, std::string>>;
/// A code of no font, which marks a composite font among the codes: its strings hold two-byte
/// codes, the high byte first.
constexpr unsigned kTwoByteCodes = 0xFFFFFFFFu;

/// The codes of the fonts of `document`'s prolog: the body font's from its KE array (one
/// glyph-name array per code); a page of the body font's own glyphs from the names its codes
/// take ("dup 33 [/Zhecyrillic/afii10024/uni0416] KP put"); a page of an embedded face from the
/// glyphs its codes take ("dup 33 /g1 put") and the characters that the face's /FontInfo
/// /GlyphNames2Unicode gives them; a composite font from the codes of its own dictionary.
FontCodes fontCodes(const std::string& document) {
  FontCodes fonts;
  size_t start = document.find("/KE [\n");
  size_t end = document.find("] def\n", start);
  EXPECT_NE(start, std::string::npos) << "no re-encoded font";
  if (start == std::string::npos) return fonts;
  std::string table = document.substr(start + 6, end + 1 - start - 6);
  int code = 0;
  for (size_t open = table.find('['); open != std::string::npos;
       open = table.find('[', open + 1), ++code) {
    std::string names = table.substr(open, table.find(']', open) + 1 - open);
    if (code >= 0x20) fonts[0][static_cast<unsigned>(code)] = characterOfNames(names);
  }
  EXPECT_EQ(code, 256);

  const std::regex faceName(R"(/FontName /KAVFace(\d+) def)");
  const std::regex faceGlyph(R"(/([A-Za-z0-9._]+) <([0-9A-F]+)> def)");
  const std::regex cidGlyph(R"((\d+) <([0-9A-F]+)> def)");
  const std::regex facePage(R"(/KAVPage(\d+) /KAVFace(\d+) findfont dup length dict begin)");
  const std::regex compositePage(R"(/KAVPage(\d+) 9 dict begin)");
  const std::regex pageGlyph(R"(dup (\d+) /([A-Za-z0-9._]+) put)");
  const std::regex residentGlyph(R"(dup (\d+) (\[[^\]]*\]) KP put)");
  const std::regex residentEnd(R"(/KAVPage(\d+) exch definefont pop)");
  std::map<int, std::map<std::string, std::string>> faces;  // face -> glyph -> character
  std::map<unsigned, std::string> resident;                 // of the page being defined
  int face = -1, page = -1, pageFace = -1;
  for (const std::string& line : testing::splitLines(document.substr(end))) {
    if (line == "%%EndProlog" || line.ends_with(" putgl") || line.ends_with(" putl")) break;
    std::smatch m;
    if (std::regex_match(line, m, faceName)) {
      face = std::stoi(m[1]);
      page = -1;
    } else if (std::regex_match(line, m, facePage)) {
      page = std::stoi(m[1]);
      pageFace = std::stoi(m[2]);
      face = -1;
    } else if (std::regex_match(line, m, compositePage)) {
      page = std::stoi(m[1]);
      face = pageFace = -1;
      fonts[page][kTwoByteCodes] = "";
    } else if (std::regex_match(line, m, faceGlyph) && face >= 0) {
      faces[face][m[1]] = characterOfUtf16(m[2]);
    } else if (std::regex_match(line, m, cidGlyph) && page >= 0 && pageFace < 0) {
      fonts[page][static_cast<unsigned>(std::stoul(m[1]))] = characterOfUtf16(m[2]);
    } else if (std::regex_match(line, m, pageGlyph) && page >= 0 && pageFace >= 0) {
      fonts[page][static_cast<unsigned>(std::stoul(m[1]))] = faces[pageFace][m[2]];
    } else if (std::regex_match(line, m, residentGlyph)) {
      resident[static_cast<unsigned>(std::stoul(m[1]))] = characterOfNames(m[2]);
    } else if (std::regex_search(line, m, residentEnd)) {
      fonts[std::stoi(m[1])].insert(resident.begin(), resident.end());
      resident.clear();
    }
  }
  return fonts;
}

/// What the operand of a line shows, as UTF-8: its strings, "(...)" of one-byte codes (two-byte
/// in a composite font) and "<...>" of two-byte codes, each in the body font or, after a name
/// "/XN", in font N; the glyphs of its shaped runs.
std::string shownOperand(std::string_view operand, const FontCodes& fonts) {
  std::string shown;
  int font = 0;
  auto show = [&](unsigned code) {
    auto codes = fonts.find(font);
    if (codes != fonts.end()) {
      if (auto found = codes->second.find(code); found != codes->second.end()) {
        shown += found->second;
        return;
      }
    }
    shown += "<code " + std::to_string(code) + " of font " + std::to_string(font) + ">";
  };
  for (size_t i = 0; i < operand.size(); ++i) {
    char c = operand[i];
    if (c == '{' && operand.substr(i).starts_with("{(\\376\\377")) {
      // The text that a run carries for a reader who copies it shows nothing.
      i = operand.find(" KA}", i) + 3;
      continue;
    }
    if (c == '(') {
      auto codes = fonts.find(font);
      bool twoBytes = codes != fonts.end() && codes->second.count(kTwoByteCodes) != 0;
      for (++i; i < operand.size() && operand[i] != ')'; ++i) {
        if (operand[i] == '\\') ++i;
        if (twoBytes && i + 1 < operand.size()) {
          show(static_cast<unsigned char>(operand[i]) << 8 |
               static_cast<unsigned char>(operand[i + 1]));
          ++i;
          continue;
        }
        show(static_cast<unsigned char>(operand[i]));
      }
      font = 0;
    } else if (c == '<') {
      for (++i; i + 4 <= operand.size() && operand[i] != '>'; i += 4) {
        show(static_cast<unsigned>(std::stoul(std::string(operand.substr(i, 4)), nullptr, 16)));
      }
      font = 0;
    } else if (c == '/') {
      size_t stop = operand.find_first_of("([<", i);
      EXPECT_EQ(operand[i + 1], 'X') << operand;
      font = std::stoi(std::string(operand.substr(i + 2, stop - i - 2)));
      i = stop - 1;
    }
  }
  return shown;
}

/// What the body lines of `document` show, each as UTF-8.
std::vector<std::string> shownLines(const std::string& document) {
  FontCodes fonts = fontCodes(document);
  std::vector<std::string> lines;
  for (const std::string& line : testing::splitLines(document)) {
    for (std::string_view end : {" putgl", " putl"}) {
      if (line.size() > end.size() && line.ends_with(end)) {
        lines.push_back(
            shownOperand(std::string_view(line).substr(0, line.size() - end.size()), fonts));
        break;
      }
    }
  }
  return lines;
}

std::vector<std::string> shownBody(const std::string& flags, const std::string& text) {
  return shownLines(printToMemory(flags, {text}));
}

using Lines = std::vector<std::string>;

TEST(DecodedText, MalformedUtf8) {
  // Cases marked `faces` show characters that only an installed face has.
  const bool faces = testing::installedFacesShow();
  struct Case {
    std::string name;
    std::string input;
    Lines lines;
    bool faces = false;
  } cases[] = {
      {"valid sequences", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n", {"Café € 😀"}, true},
      {"stray continuation bytes",
       "a\x80\xBF"
       "b\n",
       {"a€¿b"}},
      {"overlong forms", "\xC0\xAF \xC1\xBF \xE0\x80\xAF \xF0\x80\x80\xAF\n", {"À¯ Á¿ à€¯ ð€€¯"}},
      {"surrogates", "\xED\xA0\x80\xED\xBF\xBF\n", {"í\u00A0€í¿¿"}},
      {"above U+10FFFF",
       "\xF4\x90\x80\x80 \xF5\x80\x80\x80 \xF8\x88\x80\x80\x80\n",
       {"ô" + kMark + "€€ õ€€€ øˆ€€€"}},
      {"cut off at the end of the file", "ab\xE2\x82", {"abâ‚"}},
      {"cut off by a newline", "\xE2\x82\nx\xF0\x9F\x98\n", {"â‚", "xð\u0178˜"}},
      {"cut off by a form feed", "\xC3\f\xA9\n", {"Ã", "©"}},
      {"a lead byte followed by a lead byte", "\xC3\xC3\xA9\n", {"Ãé"}},
      {"undefined Windows-1252 bytes",
       "\x81\x8D\x8F\x90\x9D\n",
       {kMark + kMark + kMark + kMark + kMark}},
      {"C1 controls as UTF-8", "\xC2\x80\xC2\x9F\n", {kMark + kMark}},
      {"controls in caret notation", std::string("\x01\x1B\x7F\x00\x1Cz\n", 7), {"^A^[^?^@^\\z"}},
      {"a NUL no longer ends the chunk", std::string("ab\0cd\nef\n", 9), {"ab^@cd", "ef"}},
      {"NFC", "e\xCC\x81 A\xCC\x8A q\xCC\x81\n", {"é Å q\u0301"}, true},
  };
  for (const Case& c : cases) {
    if (c.faces && !faces) continue;
    EXPECT_EQ(shownBody("-EU", c.input), c.lines) << c.name;
  }
}

TEST(DecodedText, NormalisedWhereNfcChangesSomething) {
  // Lines that are already in NFC, taken whole by the one-pass writer, and lines that NFC
  // changes: decomposed letters, a precomposed letter followed by a mark that composes with it,
  // singletons, an excluded composition, marks out of canonical order, Hangul jamo. Cases
  // marked `faces` show characters that only an installed face has.
  const bool faces = testing::installedFacesShow();
  struct Case {
    std::string name;
    std::string input;
    Lines lines;
    bool faces = false;
  } cases[] = {
      {"precomposed Greek and Cyrillic", "άέόή йёї\n", {"άέόή йёї"}},
      {"decomposed Greek and Cyrillic",
       "\u03B1\u0301\u03B5\u0301 \u0438\u0306\u0435\u0308\n",
       {"άέ йё"}},
      {"a precomposed letter and a mark that composes with it", "\u03AC\u0345\n", {"\u1FB4"}, true},
      {"a precomposed letter and a mark that does not",
       "\u03AC\u0301 \u0439\u0301\n",
       {"\u03AC\u0301 \u0439\u0301"},
       true},
      {"singletons", "\u1F71 \u212B \u2126\n", {"\u03AC \u00C5 \u03A9"}},
      {"an excluded composition stays decomposed",
       "\u0958 \u0915\u093C\n",
       {"\u0915\u093C \u0915\u093C"},
       true},
      {"a mark that decomposes", "\u0344\n", {"\u0308\u0301"}, true},
      {"marks in canonical order", "q\u0301\u0323\n", {"q\u0323\u0301"}, true},
      // The composed sign is shaped: it stands as its two parts, one each side of where its
      // consonant would be, and reads back as them.
      {"a vowel sign of class 0 composes", "\u0BC6\u0BBE\n", {"\u0BC6\u0BBE"}, true},
      {"Hangul jamo",
       "\u1100\u1161 \u1100\u1161\u11A8 \uAC00\u11A8 \u1100\u1161\u11C3\n",
       {"\uAC00 \uAC01 \uAC01 \uAC00\u11C3"},
       true},
      {"U+11A7 is a vowel and no trailing consonant",
       "\uAC00\u11A7 \u1100\u1161\u11A7\u0301\n",
       {"\uAC00\u11A7 \uAC00\u11A7\u0301"},
       true},
  };
  for (const Case& c : cases) {
    if (c.faces && !faces) continue;
    EXPECT_EQ(shownBody("-EU", c.input), c.lines) << c.name;
    EXPECT_EQ(shownBody("-EU -C", c.input), c.lines) << c.name << " (-C)";
  }
}

TEST(DecodedText, SequencesCutByReadBoundaries) {
  // The input is read in blocks of 64 KiB: lines of 100 bytes up to 65500, then a line whose
  // character straddles offset 65536.
  std::string before;
  for (int i = 0; i < 655; ++i) before += std::string(99, 'x') + "\n";
  const bool faces = testing::installedFacesShow();  // for the cases marked so
  struct Case {
    std::string name;
    std::string input;  // after `before`
    std::string line;   // its last body line
    bool faces = false;
  } cases[] = {
      {"two bytes across the block end", std::string(35, 'y') + "\xC3\xA9z\n",
       std::string(35, 'y') + "éz"},
      {"three bytes, two before the block end", std::string(34, 'y') + "\xE2\x82\xACz\n",
       std::string(34, 'y') + "€z"},
      {"four bytes, one before the block end", std::string(35, 'y') + "\xF0\x9F\x98\x80z\n",
       std::string(35, 'y') + "😀z", true},
      {"a cut sequence at the block end",
       std::string(34, 'y') + "\xE2\x82"
                              "A\n",
       std::string(34, 'y') + "â‚A"},
  };
  for (const Case& c : cases) {
    if (c.faces && !faces) continue;
    Lines lines = shownBody("-EU -H-", before + c.input);
    ASSERT_EQ(lines.size(), 656u) << c.name;
    EXPECT_EQ(lines.back(), c.line) << c.name;
    EXPECT_EQ(lines[654], std::string(99, 'x')) << c.name;
  }
}

TEST(DecodedText, ChunksCountCharacters) {
  std::string e = "\xC3\xA9";
  std::string a498(498, 'a');
  std::string e499;
  for (int i = 0; i < 499; ++i) e499 += e;
  const bool faces = testing::installedFacesShow();  // for the cases marked so
  struct Case {
    std::string name;
    std::string input;
    Lines lines;
    bool faces = false;
  } cases[] = {
      // A UTF-8 character cut by the 499-byte line read stays whole.
      {"a character across byte 499", a498 + e + "b\n", {a498 + "é", "b"}},
      {"499 two-byte characters", e499 + e + "\n", {e499, "é"}},
      {"499 two-byte characters before the newline, as 499 bytes of a single-byte text",
       e499 + "\n",
       {e499, ""}},
      {"a cut sequence counts a character per byte",
       a498 + "\xE2\x82"
              "b\n",
       {a498 + "â", "‚b"}},
      {"combining marks stay with their letter",
       a498 + "e\xCC\x81\xCC\x81"
              "b\n",
       {a498 + "é\u0301", "b"},
       true},
      {"control characters count one",
       std::string(498, 'c') + "\x01"
                               "d\n",
       {std::string(498, 'c') + "^A", "d"}},
  };
  for (const Case& c : cases) {
    if (c.faces && !faces) continue;
    EXPECT_EQ(shownBody("-EU", c.input), c.lines) << c.name;
  }
}

TEST(DecodedText, ColumnsAndTabStops) {
  const bool faces = testing::installedFacesShow();
  EXPECT_EQ(shownBody("-EU", "\xC3\xA9\tx\ne\tx\n\xD0\x96\tx\n"),
            (Lines{"é       x", "e       x", "Ж       x"}));
  // A combining mark that composes with nothing takes no column; a wide character takes two.
  if (faces) {
    EXPECT_EQ(shownBody("-EU -T4", "\x01\tx\ne\xCC\x81\xCC\x81\tx\n"),
              (Lines{"^A  x", "é\u0301   x"}));
    EXPECT_EQ(shownBody("-EU", "\xE4\xB8\xAD\tx\n"), (Lines{"中      x"}));
  }
  EXPECT_EQ(shownBody("-EL", "\xE9\tx\n"), (Lines{"é       x"}));
}

TEST(DecodedText, SingleByteEncodings) {
  std::string bytes = "\x80\x81\x85\x8D\x91\x92\x93\x94\x96\x97\x9F\xA4\xE9\xFF'`\n";
  EXPECT_EQ(shownBody("-EW", bytes), (Lines{"€" + kMark + "…" + kMark + "‘’“”–—Ÿ¤éÿ'`"}));
  EXPECT_EQ(shownBody("-EL", bytes), (Lines{kMark + kMark + kMark + kMark + kMark + kMark + kMark +
                                            kMark + kMark + kMark + kMark + "¤éÿ'`"}));
  // A line of plain ASCII is the same in every encoding, with its quotes straight.
  for (const char* flags : {"-EU", "-EL", "-EW"}) {
    EXPECT_EQ(shownBody(flags, "it's `x` (\\)\t!\n"), (Lines{"it's `x` (\\)    !"})) << flags;
  }
}

TEST(DecodedText, LongTitlesAreHeldWhole) {
  std::string title;
  for (int i = 0; i < 100000; ++i) title += "\xC3\xA9";
  std::string document = printToMemory("-EU -HT\"" + title + "\"", {"x\n"});
  EXPECT_NE(document.find("GS PRM tox\n(" + std::string(100000, '\xE9') + ") putright GR\n"),
            std::string::npos);
  document = printToMemory("-EU -HT\"" + title + "\xD0\x96\"", {"x\n"});
  // Zhe, the one character beyond the body font's codes, is the first of the page font X1.
  EXPECT_NE(
      document.find("GS PRM tox\n[(" + std::string(100000, '\xE9') + ")/X1(!)] putrightg GR\n"),
      std::string::npos);
}

TEST(DecodedText, HeaderTextsAreDecoded) {
  std::string document = printToMemory("-EU -HP -HT\"\xC3\xA9t\xC3\xA9 \xD0\x96\"", {"x\n"});
  EXPECT_NE(document.find("(File : C:\\\\DOCS\\\\F1.TXT) puthl\n"), std::string::npos);
  EXPECT_NE(document.find("GS PRM tox\n[(\xE9t\xE9 )/X1(!)] putrightg GR\n"), std::string::npos);
}

TEST(DecodedText, OnePassLinesAreTheDecodedLines) {
  // Lines drawn from pieces of every kind: the one-pass writer either declines or writes what
  // decoding and writing the characters give.
  std::vector<std::string> pieces = {
      "a",    "(",        "\\",           "\t",           "\x01\x1C",         std::string(1, '\0'),
      "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "\xD0\x96",     "\xF0\x9F\x98\x80", "\xC3",
      "\x80", "\x81",     "\xCC\x81",     "\xE4\xB8\xAD", "0123456789abcdef"};
  // Precomposed letters, which the one-pass writer takes, and what NFC composes with them.
  pieces.insert(pieces.end(), {"ά", "й", "\u0345", "\u1161", "\uAC00", "\u11A8"});
  const bool faces = testing::installedFacesShow();
  // A run over every piece leaves the choice of its fonts in place: the writers below show the
  // characters beyond the body font's codes by the codes of those fonts, not as the mark.
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  printToMemory("-EU", {all + "\n"});
  uint32_t state = 12345;
  int accepted = 0, fallback = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    state = state * 1103515245 + 12345;
    int count = static_cast<int>((state >> 16) % 40);
    if (round % 3 == 0) count %= 6;  // short lines, which the one-pass writer takes more often
    for (int i = 0; i < count; ++i) {
      state = state * 1103515245 + 12345;
      bytes += pieces[(state >> 16) % pieces.size()];
    }
    for (char encoding : {'U', 'L', 'W'}) {
      for (int tabs : {1, 3, 8, 16}) {
        std::string padded = bytes + std::string(16, '\0');
        std::string direct, decoded;
        {
          DocumentWriter out(makeMemorySink(&direct));
          accepted +=
              writeBodyLine(std::string_view(padded.data(), bytes.size()), encoding, tabs, out);
          out.close();
        }
        if (direct.empty()) continue;
        fallback += direct.find("/X") != std::string::npos;
        {
          DocumentWriter out(makeMemorySink(&decoded));
          ShownLine line;
          decodeText(bytes, encoding, tabs, line);
          out.write(writeShownOperand(line, out) ? " putgl\n" : " putl\n");
          out.close();
        }
        ASSERT_EQ(direct, decoded) << encoding << " -T" << tabs << " round " << round;
      }
    }
  }
  EXPECT_GT(accepted, 10000);  // the one-pass writer takes most lines
  // Many of them with characters of the fonts beyond the body font.
  if (faces) {
    EXPECT_GT(fallback, 500);
  }
}

TEST(DecodedText, GlyphNamesFromTheGlyphList) {
  EXPECT_EQ(glyphNames(0x0410), "[/Acyrillic/afii10017/uni0410]");
  EXPECT_EQ(glyphNames(0x03BC), "[/mugreek/uni03BC]");  // mu is the micro sign
  EXPECT_EQ(glyphNames(0x00B5), "[/mu/mu1/uni00B5]");
  EXPECT_EQ(glyphNames(0x4E2D), "[/uni4E2D]");  // not in the list
  EXPECT_EQ(glyphNames(0x1F600), "[/u1F600]");
}

TEST(DecodedText, WithoutEncodingTheDocumentIsTheHistoricalOne) {
  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  std::string text = everyByte + "\n\xC3\xA9\t(x)\n";
  std::string historical = printToMemory("", {text});
  EXPECT_EQ(printToMemory("-EN", {text}), historical);
  EXPECT_EQ(printToMemory("-EU -EN", {text}), historical);
  EXPECT_EQ(historical.find("TextFont"), std::string::npos);
  EXPECT_EQ(historical.find("putgl"), std::string::npos);
}

}  // namespace
}  // namespace kav
