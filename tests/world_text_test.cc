// Runs of the built kav with -EU on texts of many scripts, read back through Ghostscript: the
// text that txtwrite extracts, where it stands, and ink in every character's box; the documents
// of Latin text, the message for characters without a glyph, inputs that can be read once only,
// and bad fonts and texts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "faces/document_faces.h"
#include "faces/font_subset.h"
#include "fuzz/fuzz_cases.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::Bitmap;
using testing::expectRenders;
using testing::haveProgram;
using testing::readFile;
using testing::runCommand;
using testing::RunResult;
using testing::runShell;
using testing::ShownGlyph;
using testing::TempDir;
using testing::utf32;
using testing::utf8;

const std::string kBanner = "Printing ";

/// The body font's flag and the name under which txtwrite reports it.
struct BodyFont {
  const char* flag;
  const char* name;
};
const BodyFont kBodyFonts[] = {{"-FC", "Courier"}, {"-FH", "Helvetica"}, {"-FT", "Times"}};

/// The message for characters without a glyph at the end of a run's standard error, or empty.
std::string missingGlyphsMessage(const std::string& error) {
  size_t at = error.find("No font has a glyph for ");
  return at == std::string::npos ? "" : error.substr(at);
}

/// The lines of a page as txtwrite shows them: characters of one baseline, left to right.
struct ShownLine {
  int page = 0;
  double y = 0;
  std::vector<ShownGlyph> glyphs;
  std::u32string text() const {
    std::u32string text;
    for (const ShownGlyph& glyph : glyphs) text += utf32(glyph.text);
    return text;
  }
};

std::vector<ShownLine> linesOf(const std::vector<ShownGlyph>& glyphs) {
  std::map<std::pair<int, long>, ShownLine> byBaseline;
  for (const ShownGlyph& glyph : glyphs) {
    ShownLine& line = byBaseline[{glyph.page, std::lround(glyph.y0 * 2)}];
    line.page = glyph.page;
    line.y = glyph.y0;
    line.glyphs.push_back(glyph);
  }
  std::vector<ShownLine> lines;
  for (auto& [key, line] : byBaseline) {
    std::stable_sort(line.glyphs.begin(), line.glyphs.end(),
                     [](const ShownGlyph& a, const ShownGlyph& b) { return a.x0 < b.x0; });
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string utf8String(const std::u32string& text) {
  std::string bytes;
  for (char32_t c : text) bytes += utf8(c);
  return bytes;
}

/// `text` without its blanks: txtwrite shows a run of blanks as it likes.
std::u32string withoutBlanks(const std::u32string& text) {
  std::u32string kept;
  for (char32_t c : text)
    if (c != U' ') kept += c;
  return kept;
}

/// The text lines of the document `path` (blanks left out), and txtwrite's complaints.
std::vector<std::u32string> textLinesOf(const std::string& path, std::string& error,
                                        const std::string& prelude = "") {
  std::vector<std::u32string> lines;
  for (const ShownLine& line : linesOf(testing::shownGlyphs(path, error, prelude))) {
    std::u32string text = withoutBlanks(line.text());
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

std::vector<std::u32string> nonBlankLines(const std::string& text) {
  std::vector<std::u32string> lines;
  for (const std::string& line : testing::splitLines(text)) {
    std::u32string kept = withoutBlanks(utf32(line));
    if (!kept.empty()) lines.push_back(kept);
  }
  return lines;
}

/// Whether some installed face that a document can embed (TrueType outlines, or CID-keyed CFF
/// ones) has a glyph for `c`, as fontconfig's own tool lists them.
bool installedFaceHas(char32_t c) {
  static std::map<char32_t, bool> known;
  auto found = known.find(c);
  if (found != known.end()) return found->second;
  char pattern[32];
  std::snprintf(pattern, sizeof pattern, ":charset=%x", static_cast<unsigned>(c));
  RunResult listed = runCommand({"fc-list", pattern, "--format=%{file}\t%{index}\n"});
  bool has = false;
  for (const std::string& line : testing::splitLines(listed.output)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    has |=
        canEmbedFace(line.substr(0, tab), static_cast<unsigned>(std::stoul(line.substr(tab + 1))));
    if (has) break;
  }
  known[c] = has;
  return has;
}

/// `text` as the document shows it: the mark where no installed face has a glyph, and the
/// characters that take no place (variation selectors) left out.
std::u32string asShown(const std::u32string& text) {
  std::u32string shown;
  for (char32_t c : text) {
    if (c == 0xFE0F || c == 0xFE0E) continue;
    shown += c < 0x100 || installedFaceHas(c) ? c : U'?';
  }
  return shown;
}

/// The fixture: a line of each script and kind of sign (NFC but for one decomposed sequence
/// whose NFC is U+1EC7), a colour-form emoji with its variation selector, and an emoji that no
/// installed face has.
const std::vector<std::string> kFixture = {
    "Latin: café naïve Œuvre “quoted” €5 Šž",
    "Greek: Ελληνικά αβγδ ΑΩ ϑ",
    "Cyrillic: Русский язык Жж Ёё",
    "Vietnamese: Tiếng Việt ử ỹ e\u0323\u0302",
    "Chinese: 中文汉字 漢語",
    "Japanese: 日本語 ひらがな カタカナ",
    "Korean: 한국어 조선말",
    "Box: ┌──┬──┐ │║╬═ └──┴──┘ ░▒▓",
    "Math: ℝ ℕ 𝔸 𝕏 ∀x∈ℝ ∑√∞ ≤≠ ∫",
    "Arrows: ← → ↔ ⇒ ⇔ ↑",
    "Emoji: 😀 ☕ ❤\uFE0F ☺ 🚀",
};
// CJK characters in a Courier title are drawn, and come back out of the PDF that Ghostscript
// makes, but txtwrite leaves them out of its text: the title holds other scripts.
const std::string kTitle = "Ωμέγα → ℝ 😀";
const std::string kFileName = "Текст.txt";

std::string fixtureText() {
  std::string text;
  for (const std::string& line : kFixture) text += line + "\n";
  return text;
}

/// The fixture's lines as the page shows them, without blanks: the header (file name, title,
/// page number) and the body, each line numbered with `numbered`.
std::vector<std::u32string> expectedPage(bool numbered) {
  std::vector<std::u32string> lines = {
      asShown(utf32("File:" + kFileName) + withoutBlanks(utf32(kTitle))), U"Page1"};
  for (size_t i = 0; i < kFixture.size(); ++i) {
    std::u32string line = withoutBlanks(utf32(kFixture[i]));
    // The decomposed sequence composes.
    size_t at = line.find(U"e\u0323\u0302");
    if (at != std::u32string::npos) line.replace(at, 3, U"\u1EC7");
    std::u32string number = numbered ? utf32(std::to_string(i + 1)) : U"";
    lines.push_back(number + asShown(line));
  }
  return lines;
}

/// PostScript that makes Courier, Helvetica and Times-Roman as a printer's resident fonts that
/// carry only the standard Latin set: copies whose CharStrings keep only the glyph names of ISO
/// 8859-1 and Windows-1252.
const std::string kLatinOnlyPrinter =
    "/KeepNames << ISOLatin1Encoding { true } forall StandardEncoding { true } forall "
    "[/Euro /Scaron /scaron /Zcaron /zcaron /OE /oe /Ydieresis /florin /bullet /ellipsis "
    "/dagger /daggerdbl /circumflex /perthousand /guilsinglleft /guilsinglright "
    "/quotesinglbase /quotedblbase /quotedblleft /quotedblright /quoteleft /quoteright "
    "/endash /emdash /tilde /trademark /.notdef] { true } forall >> def "
    "[/Courier /Helvetica /Times-Roman] { dup findfont dup length dict begin "
    "{ 1 index /FID ne { def } { pop pop } ifelse } forall "
    "/CharStrings << CharStrings { exch dup KeepNames exch known { exch } { pop pop } ifelse } "
    "forall >> def currentdict end definefont pop } forall";

TEST(WorldText, LatinOnlyPrinterPreludeLeavesOnlyTheLatinSet) {
  if (!haveProgram("gs")) GTEST_SKIP();
  TempDir dir;
  dir.write("probe.ps",
            "%!PS\n[/Courier /Helvetica /Times-Roman] { findfont /CharStrings get dup /Alpha "
            "known = dup /afii10017 known = dup /eacute known = /Euro known = } forall\n");
  RunResult run = runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage",
                              "-c", kLatinOnlyPrinter, "-f", dir.path() + "/probe.ps"});
  EXPECT_EQ(run.status, 0) << run.error;
  // Alpha, Cyrillic A, eacute and Euro in each font.
  EXPECT_EQ(run.output,
            "false\nfalse\ntrue\ntrue\nfalse\nfalse\ntrue\ntrue\nfalse\nfalse\ntrue\ntrue\n");
}

TEST(WorldText, EveryScriptRoundTripsThroughGhostscriptWithInk) {
  if (!haveProgram("gs")) GTEST_SKIP();
  // The fixture holds characters with a glyph in an installed face, and one without.
  ASSERT_TRUE(installedFaceHas(U'😀')) << "no installed outline face has U+1F600";
  ASSERT_TRUE(installedFaceHas(U'中'));
  struct Case {
    const char* flags;
    bool numbered;
    bool latinOnlyPrinter;
  };
  const Case cases[] = {
      {"", false, false}, {"-C -N", true, false}, {"", false, true}, {"-C -N", true, true}};
  TempDir dir;
  dir.write(kFileName, fixtureText());
  for (const BodyFont& font : kBodyFonts) {
    for (const Case& c : cases) {
      std::string what = std::string(font.flag) + " " + c.flags +
                         (c.latinOnlyPrinter ? " on a printer of the Latin set" : "");
      std::vector<std::string> arguments = {"-EU", font.flag, "-HT\"" + kTitle + "\"", "-Dout.ps",
                                            kFileName};
      if (c.numbered) arguments.insert(arguments.begin(), {"-C", "-N"});
      RunResult run = testing::runKav(arguments);
      EXPECT_EQ(run.status, 0) << what;
      EXPECT_EQ(missingGlyphsMessage(run.error), "No font has a glyph for U+1F680\n") << what;
      std::string prelude = c.latinOnlyPrinter ? kLatinOnlyPrinter : "";
      std::string error;
      std::vector<ShownGlyph> glyphs = testing::shownGlyphs("out.ps", error, prelude);
      EXPECT_EQ(error, "") << what;
      std::vector<std::u32string> lines;
      for (const ShownLine& line : linesOf(glyphs)) {
        std::u32string text = withoutBlanks(line.text());
        if (!text.empty()) lines.push_back(text);
      }
      std::vector<std::u32string> expected = expectedPage(c.numbered);
      ASSERT_EQ(lines.size(), expected.size()) << what;
      for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(utf8String(lines[i]), utf8String(expected[i])) << what << ", line " << i;
      // Every character that advances holds ink in its box: the em above the baseline and a
      // descent below.
      Bitmap page = testing::renderedPage("out.ps", dir.path() + "/page.pgm", 144, prelude);
      for (const ShownGlyph& glyph : glyphs) {
        if (glyph.text == " " || glyph.x1 - glyph.x0 < 0.5) continue;
        EXPECT_TRUE(page.inkIn(glyph.x0, glyph.y0 - glyph.size * 0.8, glyph.x1,
                               glyph.y1 + glyph.size * 0.25))
            << what << ": no ink in the box of " << glyph.text << " at " << glyph.x0 << " "
            << glyph.y0;
      }
    }
  }
}

TEST(WorldText, CjkTitleInCourierComesBackThroughPdf) {
  if (!haveProgram("gs") || !haveProgram("pdftotext")) GTEST_SKIP();
  TempDir dir;
  dir.write("a.txt", "a\n");
  for (const BodyFont& font : kBodyFonts) {
    RunResult run =
        testing::runKav({"-EU", font.flag, "-HT\"中文 한국어 Ωμέγα\"", "-Dout.ps", "a.txt"});
    ASSERT_EQ(run.status, 0) << run.error;
    RunResult made = runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                                 "-sOutputFile=" + dir.path() + "/out.pdf", "out.ps"});
    ASSERT_EQ(made.status, 0) << made.error;
    RunResult text = runCommand({"pdftotext", "-raw", dir.path() + "/out.pdf", "-"});
    std::u32string shown = withoutBlanks(utf32(text.output));
    EXPECT_NE(shown.find(U"中文한국어Ωμέγα"), std::u32string::npos)
        << font.flag << ": " << text.output;
  }
}

/// The glyphs of the line of the document `path` that begins with the character `first`.
std::vector<ShownGlyph> lineBeginning(const std::vector<ShownLine>& lines,
                                      const std::string& first) {
  for (const ShownLine& line : lines)
    if (!line.glyphs.empty() && line.glyphs[0].text == first) return line.glyphs;
  ADD_FAILURE() << "no line begins with " << first;
  return {};
}

TEST(WorldText, WideCharactersTakeTwoColumnsAndCombiningMarksNone) {
  if (!haveProgram("gs")) GTEST_SKIP();
  TempDir dir;
  // Under -C and 9 columns: a line of seven wide characters (14 columns) continues after four.
  dir.write("columns.txt", "中文\tx\nq\xCC\x83x\n日本語漢字中文\n");
  RunResult run = testing::runKav({"-EU", "-C", "-W9", "-H-", "-Dout.ps", "columns.txt"});
  EXPECT_EQ(run.status, 0) << run.error;
  std::string error;
  std::vector<ShownLine> lines = linesOf(testing::shownGlyphs("out.ps", error));
  EXPECT_EQ(error, "");
  ASSERT_EQ(lines.size(), 4u);
  double size = lines[0].glyphs[0].size;
  double left = lines[0].glyphs[0].x0;
  double column = 0.6 * size;  // Courier's advance
  // x stands at the tab stop of column 8: the two wide characters took four columns.
  std::vector<ShownGlyph> tab = lineBeginning(lines, "中");
  ASSERT_FALSE(tab.empty());
  EXPECT_EQ(tab.back().text, "x");
  EXPECT_NEAR(tab.back().x0, left + 8 * column, 0.6);
  // q and its combining tilde (no precomposed form) take one column: x stands in the second.
  std::vector<ShownGlyph> combined = lineBeginning(lines, "q");
  ASSERT_EQ(combined.size(), 3u);
  EXPECT_EQ(combined[1].text, "\xCC\x83");
  EXPECT_NEAR(combined[2].x0, left + column, 0.6);
  // The wide characters break after four, whole, inside the image's nine columns.
  std::vector<ShownGlyph> first = lineBeginning(lines, "日");
  std::vector<ShownGlyph> rest = lineBeginning(lines, "字");
  EXPECT_EQ(first.size(), 4u);
  EXPECT_EQ(rest.size(), 3u);
  for (const auto* part : {&first, &rest}) {
    for (size_t i = 0; i < part->size(); ++i) {
      EXPECT_NEAR((*part)[i].x0, left + 2 * static_cast<double>(i) * column, 0.6);
      EXPECT_LE((*part)[i].x1, left + 9 * column + 0.6);
    }
  }
}

// Letters of two bytes and ideographs are found and written many at a time: each letter of the Greek and
// Cyrillic alphabets is first found at another place in the steps of that search, beside bytes
// that end it (a lone continuation byte, a letter cut at a step's end, three-byte characters),
// and words of them mix with letters of another font and blanks; a letter composes with the
// mark after it.
TEST(WorldText, LettersFoundAndWrittenManyAtATimePrintAsThemselves) {
  if (!haveProgram("gs")) GTEST_SKIP();
  std::u32string letters;
  for (char32_t c = U'Α'; c <= U'Ω'; ++c)
    if (c != 0x03A2) letters += c;  // no capital final sigma
  for (char32_t c = U'α'; c <= U'ω'; ++c) letters += c;
  for (char32_t c = U'А'; c <= U'я'; ++c) letters += c;
  std::string text;
  std::vector<std::u32string> expected;
  // One letter a line, after é (which begins the search of many at a time) and from none to
  // seventeen bytes of ASCII.
  for (size_t i = 0; i < letters.size(); ++i) {
    std::string padding(i % 18, 'a');
    text += "\xC3\xA9" + padding + utf8(letters[i]) + "\n";
    expected.push_back(U"é" + utf32(padding) + letters[i]);
  }
  // A lone continuation byte (Windows-1252's euro sign), a euro sign of three bytes and
  // Armenian letters (a font of their own) inside Greek and Cyrillic words; an alpha that
  // composes with the acute after it.
  text += "\xC3\xA9xx\xCE\xB1\x80\xCE\xB2 \xE2\x82\xAC\xD0\xB6\xD0\xB7 "
          "\xCE\xB3\xD4\xB1\xCE\xB4 \xD4\xB2\xD0\xB8\n";
  expected.push_back(U"éxxα€β€жзγԱδԲи");
  // Ideographs of a composite font, and signs of three bytes of other fonts among them.
  text += "日本語₹中文ℝ漢字\n";
  expected.push_back(U"日本語₹中文ℝ漢字");
  TempDir dir;
  dir.write("letters.txt", text);
  // In a file of its own, as the search of a text with a character that may compose takes
  // that text again as it composes.
  dir.write("composed.txt", "\xCE\xB1\xCC\x81\xCE\xB5\n");
  expected.push_back(U"άε");
  for (const BodyFont& font : kBodyFonts) {
    RunResult run = testing::runKav(
        {"-EU", font.flag, "-H-", "-L200", "-Dout.ps", "letters.txt", "composed.txt"});
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(missingGlyphsMessage(run.error), "") << font.flag;
    std::string error;
    // On a printer whose fonts have only the Latin set, every letter comes from the glyphs
    // that the document embeds for the letters its search found.
    std::vector<std::u32string> lines =
        textLinesOf(dir.path() + "/out.ps", error, kLatinOnlyPrinter);
    EXPECT_EQ(error, "") << font.flag;
    ASSERT_EQ(lines.size(), expected.size()) << font.flag;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(utf8String(lines[i]), utf8String(withoutBlanks(expected[i])))
          << font.flag << ", line " << i;
    }
  }
}

/// A Windows-1252 and ISO 8859-1 text in UTF-8.
const std::string kLatinText =
    "Caf\xC3\xA9 na\xC3\xAFve \xC3\x85ngstr\xC3\xB6m \xC3\x9F \xC2\xBD \xC2\xA9\n"
    "\xE2\x82\xAC 5 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x94 \xC5\xA0\xC5\xBE \xC5\x92 "
    "\xE2\x84\xA2 \xE2\x80\xA6 \xC6\x92\n"
    "plain ASCII\tand a tab\n";

TEST(WorldText, LatinTextIsTheSameWithoutFontsAndEmbedsNone) {
  TempDir dir;
  dir.write("latin.txt", kLatinText);
  dir.write("empty.conf", "");
  for (const char* flags : {"-EU", "-EU -S", "-EU -FH -C -N", "-EU -FT -I2"}) {
    std::vector<std::string> arguments;
    for (const std::string& flag : testing::splitLines(std::string(flags) + "\n"))
      for (size_t start = 0; start < flag.size();) {
        size_t end = flag.find(' ', start);
        if (end == std::string::npos) end = flag.size();
        arguments.push_back(flag.substr(start, end - start));
        start = end + 1;
      }
    arguments.push_back("latin.txt");
    std::vector<std::string> withFonts = arguments, withoutFonts = arguments;
    withFonts.push_back("-Dfonts.ps");
    withoutFonts.push_back("-Dnone.ps");
    EXPECT_EQ(testing::runKav(withFonts).status, 0);
    EXPECT_EQ(
        testing::runKav(withoutFonts, {"FONTCONFIG_FILE=" + dir.path() + "/empty.conf"}).status, 0);
    std::string document = dir.read("fonts.ps");
    EXPECT_EQ(document, dir.read("none.ps")) << flags;
    for (const char* fontData : {"FontType 42", "StartData", "sfnts", "ASCIIHexDecode", "KAVPage"})
      EXPECT_EQ(document.find(fontData), std::string::npos) << flags << ": " << fontData;
    expectRenders("fonts.ps");
  }
}

TEST(WorldText, EachSheetOfAStructuredCjkDocumentPrintsAlone) {
  if (!haveProgram("gs") || !haveProgram("psselect")) GTEST_SKIP();
  TempDir dir;
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "第" + std::to_string(i) + "行 中文 日本語 한국어 Ωμέγα\n";
  dir.write("cjk.txt", text);
  RunResult run = testing::runKav({"-EU", "-S", "-L12", "-Dout.ps", "cjk.txt"});
  ASSERT_EQ(run.status, 0) << run.error;
  std::vector<std::u32string> shown;
  for (int sheet = 1;; ++sheet) {
    std::string name = "sheet" + std::to_string(sheet) + ".ps";
    RunResult selected =
        runCommand({"psselect", "-q", "-p" + std::to_string(sheet), "out.ps", name});
    ASSERT_EQ(selected.status, 0) << selected.error;
    std::string error;
    std::vector<std::u32string> lines = textLinesOf(name, error);
    EXPECT_EQ(error, "") << "sheet " << sheet;
    if (lines.empty() || sheet > 10) break;
    // Its header, then its body lines.
    ASSERT_GE(lines.size(), 3u) << "sheet " << sheet;
    EXPECT_EQ(lines[1], U"Page" + utf32(std::to_string(sheet)));
    shown.insert(shown.end(), lines.begin() + 2, lines.end());
  }
  EXPECT_EQ(shown, nonBlankLines(text));
}

// With no font at all, every character beyond the body font is named; a leading jamo and a
// vowel that compose into their syllable are named as the syllable that prints, not as the
// jamo that the text holds.
TEST(WorldText, CharactersThatComposeAreNamedAsTheyPrint) {
  TempDir dir;
  dir.write("none.conf", "<fontconfig/>\n");
  dir.write("hangul.txt", "\xE1\x84\x80\xE1\x85\xA1 \xD0\x96\xE2\x84\x9D\n");  // ᄀ+ᅡ Жℝ
  RunResult run = runShell("FONTCONFIG_FILE=none.conf exec \"$KAV\" -EU -H- -Dout.ps hangul.txt");
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(missingGlyphsMessage(run.error), "No font has a glyph for U+211D U+AC00\n");
}

TEST(WorldText, CharactersWithoutAGlyphAreNamedAtTheEnd) {
  TempDir dir;
  std::string many;
  for (char32_t c = 0xE000; c < 0xE00B; ++c) many += utf8(c) + " ";
  struct Case {
    std::string text;
    std::string message;
    std::u32string shown;
  };
  const Case cases[] = {
      {"a\xEE\x80\x80"
       "b\n",
       "No font has a glyph for U+E000\n", U"a?b"},
      {many + "\n",
       "No font has a glyph for U+E000 U+E001 U+E002 U+E003 U+E004 U+E005 U+E006 U+E007 and 3 "
       "more\n",
       U"???????????"},
  };
  for (const Case& c : cases) {
    dir.write("private.txt", c.text);
    RunResult run = testing::runKav({"-EU", "-H-", "-Dout.ps", "private.txt"});
    EXPECT_EQ(run.status, 0);
    ASSERT_NE(run.error.find("No font"), std::string::npos) << run.error;
    EXPECT_EQ(missingGlyphsMessage(run.error), c.message);
    if (!haveProgram("gs")) continue;
    std::string error;
    EXPECT_EQ(textLinesOf("out.ps", error), std::vector<std::u32string>{c.shown});
    EXPECT_EQ(error, "");
  }
}

TEST(WorldText, InputsReadOnceOnlyShowTheirText) {
  if (!haveProgram("gs")) GTEST_SKIP();
  TempDir dir;
  const std::string text = "Ωμέγα αβγ\n中文 日本語\nЖизнь → ∀x\n한국어 😀\n";
  dir.write("input.txt", text);
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"standard input", "/bin/cat input.txt | $KAV -EU -H- -Dout.ps -"},
      {"a FIFO",
       "/usr/bin/mkfifo fifo && { /bin/cat input.txt > fifo & } && "
       "$KAV -EU -H- -Dout.ps fifo; status=$?; wait; exit $status"},
      {"a process substitution", "/bin/bash -c '$KAV -EU -H- -Dout.ps <(/bin/cat input.txt)'"},
  };
  for (const Case& c : cases) {
    unlink("out.ps");
    RunResult run = runShell(c.script);
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.error;
    EXPECT_EQ(run.error.find("No font"), std::string::npos) << c.what << ": " << run.error;
    std::string error;
    EXPECT_EQ(textLinesOf("out.ps", error), nonBlankLines(text)) << c.what;
    EXPECT_EQ(error, "") << c.what;
  }
}

TEST(WorldText, AFileThatGrowsWhileItIsPrintedShowsOneConsistentText) {
  if (!haveProgram("gs")) GTEST_SKIP();
  TempDir dir;
  // Greek lines, to which a writer appends lines of Han characters that the first lines lack
  // from before the run to after it: a second read that took more than the first would show
  // them without a glyph.
  std::string start;
  for (int i = 0; i < 100; ++i) start += "Ωμέγα " + std::to_string(i) + "\n";
  dir.write("grow.txt", start);
  RunResult run = runShell(
      "{ i=0; while [ ! -e stop ]; do printf '漢字 %d\\n' $i; i=$((i+1)); "
      "/bin/sleep 0.005; done >> grow.txt; } & "
      "/bin/sleep 0.2; $KAV -EU -H- -Dout.ps grow.txt; status=$?; /bin/sleep 0.2; "
      ": > stop; wait; exit $status");
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(run.error.find("No font"), std::string::npos) << run.error;
  std::string error;
  std::vector<std::u32string> shown = textLinesOf("out.ps", error);
  EXPECT_EQ(error, "");
  std::vector<std::u32string> file = nonBlankLines(dir.read("grow.txt"));
  ASSERT_GT(file.size(), 100u) << "the writer appended nothing";
  ASSERT_GE(shown.size(), 100u);
  ASSERT_LE(shown.size(), file.size());
  // The text is the file's beginning, its last line perhaps cut short.
  for (size_t i = 0; i + 1 < shown.size(); ++i) EXPECT_EQ(shown[i], file[i]) << "line " << i;
  EXPECT_EQ(file[shown.size() - 1].substr(0, shown.back().size()), shown.back());
  for (const std::u32string& line : shown)
    EXPECT_EQ(line.find(U'?'), std::u32string::npos) << utf8String(line);
}

/// A fontconfig configuration in `dir` whose fonts are those of `dir`/fonts, its cache in
/// `dir`/cache, and the cache built: fontconfig then lists the fonts as they were, whatever
/// becomes of their files while the directory's time stays.
std::string fontDirectory(const TempDir& dir, const std::vector<std::string>& fonts) {
  std::string config =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
      "<fontconfig><dir>" +
      dir.path() + "/fonts</dir><cachedir>" + dir.path() + "/cache</cachedir></fontconfig>\n";
  dir.write("fonts.conf", config);
  for (const std::string& font : fonts)
    dir.write("fonts/" + font.substr(font.rfind('/') + 1), readFile(font));
  return dir.path() + "/fonts.conf";
}

/// Runs `kav -EU` with `flags` on `text` (written to text.txt) into out.ps, in `environment`,
/// stopped after two minutes.
RunResult boundedRun(const std::string& flags, const std::string& text,
                     const std::vector<std::string>& environment = {}) {
  std::ofstream("text.txt", std::ios::binary) << text;
  return runShell("exec /usr/bin/timeout 120 $KAV -EU " + flags + " -Dout.ps text.txt",
                  environment);
}

/// The lines of `count` distinct characters from `first` on, `perLine` to a line.
std::string charactersFrom(const std::vector<std::pair<char32_t, char32_t>>& ranges,
                           size_t perLine) {
  std::string text;
  size_t onLine = 0;
  for (const auto& [first, last] : ranges) {
    for (char32_t c = first; c <= last; ++c) {
      text += utf8(c);
      if (++onLine == perLine) {
        text += "\n";
        onLine = 0;
      }
    }
  }
  return text + "\n";
}

TEST(WorldText, UnreadableAndVanishedFontsGiveADocumentAndTheMessage) {
  if (!haveProgram("fc-cache")) GTEST_SKIP();
  TempDir dir;
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
  std::string config = fontDirectory(
      dir, {dejavu + "DejaVuSans.ttf", dejavu + "DejaVuSerif.ttf", dejavu + "DejaVuSansMono.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansMath-Regular.ttf"});
  ASSERT_EQ(mkdir((dir.path() + "/fonts/x.ttf").c_str(), 0755), 0);
  RunResult cached = runShell("FONTCONFIG_FILE=" + config + " exec /usr/bin/fc-cache -f");
  ASSERT_EQ(cached.status, 0) << cached.error;
  // After the cache is built: one font cut short and one made text, in place; one deleted, the
  // directory's time put back; the serif one left whole.
  struct stat before;
  ASSERT_EQ(stat((dir.path() + "/fonts").c_str(), &before), 0);
  std::string mono = readFile(dejavu + "DejaVuSansMono.ttf");
  dir.write("fonts/DejaVuSansMono.ttf", mono.substr(0, mono.size() / 3));
  dir.write("fonts/DejaVuSans.ttf", "This is a text, not a font.\n");
  unlink((dir.path() + "/fonts/NotoSansMath-Regular.ttf").c_str());
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() + "/fonts").c_str(), times, 0), 0);
  RunResult listed = runShell("FONTCONFIG_FILE=" + config + " exec /usr/bin/fc-list");
  for (const char* font : {"DejaVuSansMono.ttf", "DejaVuSans.ttf", "NotoSansMath-Regular.ttf"})
    ASSERT_NE(listed.output.find(font), std::string::npos) << font << " is not listed";

  // Characters of the serif face that the others have too, and one that none has.
  const std::string text = "Ωμέγα Жизнь ┌─┐ → ∀∑ 中\n";
  for (const BodyFont& font : kBodyFonts) {
    RunResult run =
        boundedRun(std::string(font.flag) + " -H-", text, {"FONTCONFIG_FILE=" + config});
    EXPECT_EQ(run.status, 0) << font.flag << ": " << run.error;
    EXPECT_EQ(missingGlyphsMessage(run.error), "No font has a glyph for U+4E2D\n") << font.flag;
    expectRenders("out.ps");
    if (!haveProgram("gs")) continue;
    std::string error;
    EXPECT_EQ(textLinesOf("out.ps", error), nonBlankLines("Ωμέγα Жизнь ┌─┐ → ∀∑ ?\n")) << font.flag;
  }
}

// A face that fontconfig prefers whose file was cut short after its cache was built: the
// subsetter cuts it, but the glyphs past the cut are gone, and the characters of those glyphs
// come from the next face that has them (DejaVu Sans has U+211D).
TEST(WorldText, CharactersLostInACutFaceComeFromTheNextFace) {
  TempDir dir;
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
  std::string config =
      fontDirectory(dir, {dejavu + "DejaVuSans.ttf", dejavu + "DejaVuSansMono.ttf"});
  ASSERT_EQ(runShell("FONTCONFIG_FILE=" + config + " exec /usr/bin/fc-cache -f").status, 0);
  struct stat before;
  ASSERT_EQ(stat((dir.path() + "/fonts").c_str(), &before), 0);
  std::string mono = readFile(dejavu + "DejaVuSansMono.ttf");
  dir.write("fonts/DejaVuSansMono.ttf", mono.substr(0, 100000));
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() + "/fonts").c_str(), times, 0), 0);
  RunResult run = boundedRun("-H-", "ℝ\n", {"FONTCONFIG_FILE=" + config});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.error.find("No font"), std::string::npos) << run.error;
}

TEST(WorldText, BadTextsGiveADocumentNeverACrashOrAHang) {
  TempDir dir;
  dir.write("empty.conf", "");
  std::string emoji;
  for (int i = 0; i < 1000000; ++i) emoji += "\xF0\x9F\x98\x80";
  emoji += "\n";
  struct Case {
    const char* what;
    std::string flags;
    std::string text;
    std::vector<std::string> environment;
    const char* message;  // the beginning of the message, or null for none
    bool fontData;        // whether the document embeds a font
    bool largeCidFont = false;
  };
  const Case cases[] = {
      // The unified ideographs and Extensions A and B: some have no glyph in any face.
      {"50,000 distinct CJK characters",
       "-C",
       charactersFrom({{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0x20000, 0x2578F}}, 30),
       {},
       nullptr,
       true,
       true},
      {"a million emoji on one line", "", emoji, {}, nullptr, true},
      {"a million emoji on one line, continued", "-C -I4", emoji, {}, nullptr, true},
      {"unassigned and private-use code points",
       "",
       "x\xCD\xB8x\xD4\xB0x\xEE\x80\x80x\xEF\xA3\xBFx\xF3\xB0\x80\x80x\xF4\x8F\xBF\xBDx"
       "\xF1\x90\x80\x80x\xEF\xBF\xBEx\n",
       {},
       "No font has a glyph for U+",
       false},
      {"no fontconfig configuration",
       "",
       "Ωμέγα Жизнь 中文 😀\n",
       {"FONTCONFIG_FILE=" + dir.path() + "/empty.conf"},
       "No font has a glyph for U+4E2D U+6587 U+1F600\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink("out.ps");
    RunResult run = boundedRun(c.flags, c.text, c.environment);
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.error.substr(0, 300);
    size_t message = run.error.find("No font");
    if (c.message) {
      ASSERT_NE(message, std::string::npos) << c.what;
      EXPECT_EQ(run.error.substr(message, std::string(c.message).size()), c.message) << c.what;
    }
    std::string document = dir.read("out.ps");
    EXPECT_EQ(document.find("StartData"), std::string::npos) << c.what;
    EXPECT_EQ(document.find("FontType 42") != std::string::npos ||
                  document.find("/ASCIIHexDecode filter cvx exec") != std::string::npos,
              c.fontData)
        << c.what;
    if (!c.largeCidFont) {
      expectRenders("out.ps");
    } else if (haveProgram("gs")) {
      // Ghostscript's reader of CFF font sets needs more of the operand stack than the usual
      // printers have for a set of many thousand glyphs: rendered without that limit.
      RunResult render = testing::renderWithGhostscript("out.ps");
      EXPECT_EQ(render.status, 0) << c.what << ": " << render.output.substr(0, 300);
    }
  }
  // Unassigned and private-use code points show the mark.
  if (!haveProgram("gs")) return;
  boundedRun("-H-", cases[3].text);
  std::string error;
  EXPECT_EQ(textLinesOf("out.ps", error), std::vector<std::u32string>{U"x?x?x?x?x?x?x?x?x"});
}

std::string bigEndian16(unsigned value) {
  return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}
std::string bigEndian32(unsigned value) {
  return bigEndian16(value >> 16) + bigEndian16(value & 0xFFFF);
}

/// A TrueType font of `glyphCount` glyphs (each but .notdef a square), whose characters
/// `first`... `last` show the glyphs from `firstGlyph` on, and whose family is `family`.
std::string manyGlyphFont(unsigned glyphCount, char32_t first, char32_t last, unsigned firstGlyph,
                          const std::string& family) {
  std::map<std::string, std::string> tables;
  tables["head"] = bigEndian32(0x10000) + bigEndian32(0x10000) + bigEndian32(0) +
                   bigEndian32(0x5F0F3CF5) + bigEndian16(0x000B) + bigEndian16(1000) +
                   std::string(16, '\0') + bigEndian16(0) + bigEndian16(0) + bigEndian16(1000) +
                   bigEndian16(1000) + bigEndian16(0) + bigEndian16(8) + bigEndian16(2) +
                   bigEndian16(1) + bigEndian16(0);
  tables["hhea"] = bigEndian32(0x10000) + bigEndian16(900) + bigEndian16(0xFF9C) + bigEndian16(0) +
                   bigEndian16(1000) + bigEndian16(0) + bigEndian16(0) + bigEndian16(1000) +
                   bigEndian16(1) + bigEndian16(0) + bigEndian16(0) + std::string(8, '\0') +
                   bigEndian16(0) + bigEndian16(glyphCount);
  tables["maxp"] = bigEndian32(0x10000) + bigEndian16(glyphCount) + bigEndian16(4) +
                   bigEndian16(1) + bigEndian16(0) + bigEndian16(0) + bigEndian16(2) +
                   std::string(18, '\0');
  // A square from (100, 0) to (900, 800): one contour of four points on the curve.
  const std::string square = bigEndian16(1) + bigEndian16(100) + bigEndian16(0) + bigEndian16(900) +
                             bigEndian16(800) + bigEndian16(3) + bigEndian16(0) +
                             std::string(4, '\x01') + bigEndian16(100) + bigEndian16(0) +
                             bigEndian16(800) + bigEndian16(0) + bigEndian16(0) + bigEndian16(800) +
                             bigEndian16(0) + bigEndian16(0xFCE0) + std::string(2, '\0');
  std::string& glyf = tables["glyf"];
  std::string& loca = tables["loca"];
  std::string& hmtx = tables["hmtx"];
  for (unsigned glyph = 0; glyph < glyphCount; ++glyph) {
    loca += bigEndian32(static_cast<unsigned>(glyf.size()));
    if (glyph > 0) glyf += square;
    hmtx += bigEndian16(1000) + bigEndian16(100);
  }
  loca += bigEndian32(static_cast<unsigned>(glyf.size()));
  tables["cmap"] = bigEndian16(0) + bigEndian16(1) + bigEndian16(3) + bigEndian16(10) +
                   bigEndian32(12) + bigEndian16(12) + bigEndian16(0) + bigEndian32(28) +
                   bigEndian32(0) + bigEndian32(1) + bigEndian32(first) + bigEndian32(last) +
                   bigEndian32(firstGlyph);
  tables["post"] = bigEndian32(0x30000) + std::string(28, '\0');
  std::string familyText, styleText;
  for (char c : family) familyText += bigEndian16(static_cast<unsigned char>(c));
  for (char c : std::string("Regular")) styleText += bigEndian16(static_cast<unsigned char>(c));
  tables["name"] = bigEndian16(0) + bigEndian16(2) + bigEndian16(6 + 24) + bigEndian16(3) +
                   bigEndian16(1) + bigEndian16(0x409) + bigEndian16(1) +
                   bigEndian16(static_cast<unsigned>(familyText.size())) + bigEndian16(0) +
                   bigEndian16(3) + bigEndian16(1) + bigEndian16(0x409) + bigEndian16(2) +
                   bigEndian16(static_cast<unsigned>(styleText.size())) +
                   bigEndian16(static_cast<unsigned>(familyText.size())) + familyText + styleText;

  const auto count = static_cast<unsigned>(tables.size());
  std::string font = bigEndian32(0x10000) + bigEndian16(count) + bigEndian16(128) + bigEndian16(3) +
                     bigEndian16(count * 16 - 128);
  std::string data;
  size_t offset = 12 + 16 * tables.size();
  for (auto& [tag, table] : tables) {
    unsigned sum = 0;
    std::string padded = table + std::string((4 - table.size() % 4) % 4, '\0');
    for (size_t i = 0; i < padded.size(); i += 4) sum += bigEndian(padded, i, 4);
    font += tag + bigEndian32(sum) + bigEndian32(static_cast<unsigned>(offset + data.size())) +
            bigEndian32(static_cast<unsigned>(table.size()));
    data += padded;
  }
  return font + data;
}

TEST(WorldText, AFontOfEveryGlyphIdShowsItsHighestGlyphs) {
  if (!haveProgram("fc-cache")) GTEST_SKIP();
  TempDir dir;
  // 65,535 glyphs, the most a font can have; the CJK characters of Extension G show the last
  // 4,939 of them.
  const char32_t first = 0x30000, last = 0x3134A;
  const unsigned glyphs = 65535, firstGlyph = glyphs - 1 - (last - first);
  std::string config = fontDirectory(dir, {});
  dir.write("fonts/many.ttf", manyGlyphFont(glyphs, first, last, firstGlyph, "Many Glyphs"));
  ASSERT_EQ(runShell("FONTCONFIG_FILE=" + config + " exec /usr/bin/fc-cache -f").status, 0);
  RunResult listed = runShell("FONTCONFIG_FILE=" + config + " exec /usr/bin/fc-list");
  ASSERT_NE(listed.output.find("Many Glyphs"), std::string::npos) << listed.output;
  std::string text = charactersFrom({{first, first + 9}, {last - 9, last}}, 10);
  RunResult run = boundedRun("-H-", text, {"FONTCONFIG_FILE=" + config});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(run.error.find("No font"), std::string::npos) << run.error;
  expectRenders("out.ps");
  if (!haveProgram("gs")) return;
  std::string error;
  std::vector<ShownGlyph> shown = testing::shownGlyphs("out.ps", error);
  EXPECT_EQ(error, "");
  std::vector<std::u32string> lines;
  for (const ShownLine& line : linesOf(shown)) lines.push_back(line.text());
  EXPECT_EQ(lines, nonBlankLines(text));
  Bitmap page = testing::renderedPage("out.ps", dir.path() + "/page.pgm", 144);
  for (const ShownGlyph& glyph : shown)
    EXPECT_TRUE(page.inkIn(glyph.x0, glyph.y0 - glyph.size * 0.8, glyph.x1, glyph.y0))
        << "no ink in the box of " << glyph.text;
}

TEST(DocumentProblems, CatchesBrokenRunsOfPrologFonts) {
  const std::string prolog =
      "/X1 [ /KAVPage1 findfont dup PtSize scalefont exch HeaderPtSize scalefont ] def\r\n"
      "/X2 [ /KAVPage2 findfont dup PtSize scalefont exch HeaderPtSize scalefont ] def\r\n";
  struct Case {
    std::string lines;
    std::string problem;
  } cases[] = {
      {"[(a)/X1(!\"#)(b)/X2<25484E43>] putgl\r\nCM [/X2<4EFC>] (3) 5 putgn\r\n"
       "[[/X1(!)(c)][/X2<0001>]] putgl\r\n[/X1(\xFF)] puthgl\r\nGS\r\n[/X1(!)] putrightg GR\r\n",
       ""},
      {"[/X3(!)] putgl\r\n", "a font not defined before: X3"},
      {"[(a)/X(!)] putgl\r\n", "a font not defined before: X"},
      {"[(a)/Y1(!)] putgl\r\n", "a name in a line's array: [(a)/Y1(!)] putgl"},
      {"[/X1 (!)] putgl\r\n", "a font without its codes: [/X1 (!)] putgl"},
      {"[/X1(!)/X1<0001>] putgl\r\n", "font X1 shown by one-byte and by two-byte codes"},
      {"[/X1(\x1F)] putgl\r\n", "a code that needs an escape"},
      {"[/X1(\\()] putgl\r\n", "a code that needs an escape"},
      {"[/X2<00G1>] putgl\r\n", "a code that is not hexadecimal"},
      {"[/X2<001>] putgl\r\n", "a string of codes of bad length"},
      {"[/X1()] putgl\r\n", "a string of codes of bad length"},
      {"[/X2<0001] putgl\r\n", "a code that is not hexadecimal"},
      {"[/X1(!)] putl\r\n", "an array followed by ' putl'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fuzz::documentProblems(prolog + c.lines), c.problem) << c.lines;
}

}  // namespace
}  // namespace kav
