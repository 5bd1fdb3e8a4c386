// Long lines that continue (-C) and line numbers (-N): where body lines break, which carry the
// continuation mark, and the numbers and the indentation under the text.

#include "postscript/line_breaks.h"

#include <gtest/gtest.h>

#include "settings/print_settings.h"
#include "settings/screens.h"
#include "tests/settings_fields.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::printToMemory;
using Lines = std::vector<std::string>;
using Pages = std::vector<Lines>;

bool isBodyLine(const std::string& line) {
  for (const char* end : {") putl", "] putgl", " putn", " putgn", " NW putt", " NW putgt"}) {
    if (line.ends_with(end)) return true;
  }
  return false;
}

/// The body lines of each page image, whole ("CM (...) putl", "(...) (1) 5 putn", "[...] putgl",
/// ...).
Pages bodies(const std::string& flags, const std::string& text) {
  Pages pages;
  for (const std::string& line : testing::splitLines(printToMemory(flags, {text}))) {
    if (line == "GS currentpoint /PTM exch def /PLM exch def") pages.emplace_back();
    if (!pages.empty() && isBodyLine(line)) pages.back().push_back(line);
  }
  return pages;
}

/// The body lines of every page image, in order.
Lines bodyLines(const std::string& flags, const std::string& text) {
  Lines lines;
  for (const Lines& page : bodies(flags, text)) lines.insert(lines.end(), page.begin(), page.end());
  return lines;
}

/// `count` times `word`, a blank between each two.
std::string words(const std::string& word, int count) {
  std::string text = word;
  for (int i = 1; i < count; ++i) text += " " + word;
  return text;
}

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(ContinueLines, BreaksWhereTheNextCharacterWouldCrossTheEdge) {
  // -W40 on the default page: PW 540 points, PtSize 22.4331, so 24,071 thousandths of the font
  // size: 40 Courier characters of 600, or 39 and the mark's 600 on a line that goes on;
  // Helvetica's m is 833 wide: 28 of them fit, even beside the mark.
  std::string x39(39, 'x');
  struct Case {
    std::string flags;
    std::string input;
    Pages pages;
  } cases[] = {
      {"-W40 -C", std::string(40, 'x') + "\n", {{"(" + std::string(40, 'x') + ") putl"}}},
      {"-W40 -C", std::string(41, 'x') + "\n", {{"CM (" + x39 + ") putl", "(xx) putl"}}},
      {"-W40 -C",
       std::string(79, 'x') + "\n",
       {{"CM (" + x39 + ") putl", "(" + std::string(40, 'x') + ") putl"}}},
      {"-W40 -C",
       std::string(80, 'x') + "\n",
       {{"CM (" + x39 + ") putl", "CM (" + x39 + ") putl", "(xx) putl"}}},
      {"-W40 -FH -C",
       std::string(29, 'm') + "\n",
       {{"CM (" + std::string(28, 'm') + ") putl", "(m) putl"}}},
      // Escaping comes after the measure: a parenthesis is one character wide.
      {"-W40 -C",
       std::string(38, 'x') + "()x\n",
       {{"CM (" + std::string(38, 'x') + "\\() putl", "(\\)x) putl"}}},
      // Tabs expand before the measure, and a tab's spaces may go on on the next line.
      {"-W40 -C",
       repeat("\t", 5) + "ab\n",
       {{"CM (" + std::string(39, ' ') + ") putl", "( ab) putl"}}},
      {"-W40 -C -T30",
       "ab\t\tc\n",
       {{"CM (ab" + std::string(37, ' ') + ") putl", "(" + std::string(21, ' ') + "c) putl"}}},
      // A line that fits, an empty line and form feeds are left as they were.
      {"-W40 -C", "a\n\nb\fc\n", {{"(a) putl", "() putl", "(b) putl"}, {"(c) putl"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bodies(c.flags, c.input), c.pages) << c.flags << " " << c.input.size();
  }
}

TEST(ContinueLines, TheChunkBreakIsMarkedLikeTheEdge) {
  // -W600: about 600 Courier characters fit, so these lines break at the 499-character chunk.
  std::string x499(499, 'x');
  Lines edgeAndChunk;  // 499 = 12 * 39 + 31: the chunk's last piece is marked too
  for (int i = 0; i < 12; ++i) edgeAndChunk.push_back("CM (" + std::string(39, 'y') + ") putl");
  edgeAndChunk.push_back("CM (" + std::string(31, 'y') + ") putl");
  edgeAndChunk.push_back("(y) putl");
  struct Case {
    std::string name;
    std::string flags;
    std::string input;
    Lines lines;
  } cases[] = {
      {"two chunks",
       "-W600 -C",
       std::string(1000, 'x') + "\n",
       {"CM (" + x499 + ") putl", "CM (" + x499 + ") putl", "(xx) putl"}},
      {"a chunk before its newline",
       "-W600 -C",
       x499 + "\n",
       {"CM (" + x499 + ") putl", "() putl"}},
      {"the last line without a newline", "-W600 -C", x499, {"(" + x499 + ") putl"}},
      {"two chunks at the end",
       "-W600 -C",
       x499 + x499,
       {"CM (" + x499 + ") putl", "(" + x499 + ") putl"}},
      {"a chunk that ends in a form feed",
       "-W600 -C",
       std::string(498, 'x') + "\fy\n",
       {"(" + std::string(498, 'x') + ") putl", "(y) putl"}},
      {"the edge and the chunk together", "-W40 -C", std::string(500, 'y') + "\n", edgeAndChunk},
      {"without -C", "-W600", std::string(500, 'x') + "\n", {"(" + x499 + ") putl", "(x) putl"}},
  };
  for (const Case& c : cases) {
    Lines lines = bodyLines(c.flags, c.input);
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(ContinueLines, DecodedTextBreaksBetweenWholeCharacters) {
  // -W40 as above: 24,071 thousandths across, 23,471 beside the mark. In the re-encoded font
  // é is code 233, the quote is Helvetica's quotesingle of 191 (its quoteright, which the
  // standard encoding shows, is 222), and Cyrillic Ж, the one character beyond those codes, is
  // the first code (!) of the page font X1, at the width of Helvetica's afii10024, 923. The
  // combining acute after q composes with nothing and takes no column: q and the mark go
  // together, on the line that q ends.
  const std::string x38(38, 'x');
  const bool faces = testing::installedFacesShow();  // for the cases marked so
  struct Case {
    std::string flags;
    std::string input;
    Lines lines;
    bool faces = false;
  } cases[] = {
      {"-EU -W40 -C",
       repeat("\xC3\xA9", 41) + "\n",
       {"CM (" + std::string(39, '\xE9') + ") putl", "(\xE9\xE9) putl"}},
      {"-EL -W40 -C",
       std::string(41, '\xE9') + "\n",
       {"CM (" + std::string(39, '\xE9') + ") putl", "(\xE9\xE9) putl"}},
      {"-EU -W40 -FH -C", std::string(120, '\'') + "\n", {"(" + std::string(120, '\'') + ") putl"}},
      {"-EN -W40 -FH -C",
       std::string(120, '\'') + "\n",
       {"CM (" + std::string(105, '\'') + ") putl", "(" + std::string(15, '\'') + ") putl"}},
      {"-EU -W40 -FH -C",
       repeat("\xD0\x96", 27) + "\n",
       {"CM [/X1(" + std::string(25, '!') + ")] putgl", "[/X1(!!)] putgl"}},
      {"-EU -W40 -C", x38 + "q\xCC\x81x\n", {"[(" + x38 + "q)/X1(!)(x)] putgl"}, true},
      {"-EU -W40 -C",
       x38 + "q\xCC\x81xy\n",
       {"CM [(" + x38 + "q)/X1(!)] putgl", "(xy) putl"},
       true},
      {"-EW -W40 -C", x38 + "\x01x\n", {"CM (" + x38 + ") putl", "(^Ax) putl"}},
      // The 499-character chunk of decoded text, two bytes each in UTF-8.
      {"-EU -W600 -C",
       repeat("\xC3\xA9", 1000) + "\n",
       {"CM (" + std::string(499, '\xE9') + ") putl", "CM (" + std::string(499, '\xE9') + ") putl",
        "(\xE9\xE9) putl"}},
      {"-EU -W600 -C",
       repeat("\xC3\xA9", 499) + "\n",
       {"CM (" + std::string(499, '\xE9') + ") putl", "() putl"}},
      {"-EW -W600 -C",
       std::string(499, '\xE9') + std::string(499, '\xE9'),
       {"CM (" + std::string(499, '\xE9') + ") putl", "(" + std::string(499, '\xE9') + ") putl"}},
      // Numbers before glyph names, and the text under the text after a form feed.
      {"-EU -N",
       "\xD0\x96"
       "a\f\xD0\x96"
       "b\n",
       {"[/X1(!)(a)] (1) 5 putgn", "[/X1(!)(b)] 5 NW putgt"}},
  };
  for (const Case& c : cases) {
    if (c.faces && !faces) continue;
    Lines lines = bodyLines(c.flags, c.input);
    EXPECT_EQ(lines, c.lines) << c.flags << " " << c.input.substr(0, 40);
  }
}

TEST(ContinueLines, EachRunMeasuresInItsOwnFont) {
  // Cyrillic Zhe, the first code (!) of the page font X1, measured in turn in each font of one
  // process: Courier's 600 leave room for 39 beside the mark at -W40, Helvetica's 923 for 25,
  // Times's 889 for 26.
  const std::string text = repeat("\xD0\x96", 45) + "\n";
  struct Case {
    const char* font;
    int first;
  } cases[] = {{"-FC", 39}, {"-FH", 25}, {"-FT", 26}, {"-FC", 39}, {"-FT", 26}, {"-FH", 25}};
  for (const Case& c : cases) {
    Lines lines = bodyLines(std::string("-EU -W40 -C ") + c.font, text);
    ASSERT_FALSE(lines.empty()) << c.font;
    EXPECT_EQ(lines[0], "CM [/X1(" + std::string(c.first, '!') + ")] putgl") << c.font;
  }
}

TEST(WordWrap, BreaksAfterTheLastBlankThatFits) {
  // -W40 as above: 40 Courier characters, 39 beside the mark. The blank at a break shows on
  // neither line; a word longer than the line breaks where the next character would cross.
  const std::string w8 = "abcdefgh";
  const std::string four = w8 + " " + w8 + " " + w8 + " " + w8;  // 35 characters
  struct Case {
    std::string name;
    std::string flags;
    std::string input;
    Lines lines;
  } cases[] = {
      {"five words",
       "-W40 -CW",
       words(w8, 5) + "\n",
       {"CM (" + four + ") putl", "(" + w8 + ") putl"}},
      {"the same with -C",
       "-W40 -C",
       words(w8, 5) + "\n",
       {"CM (" + four + " abc) putl", "(defgh) putl"}},
      {"a line that fits",
       "-W40 -CW",
       std::string(40, 'x') + "\n",
       {"(" + std::string(40, 'x') + ") putl"}},
      {"a word longer than the line",
       "-W40 -CW",
       std::string(50, 'x') + " end\n",
       {"CM (" + std::string(39, 'x') + ") putl", "(" + std::string(11, 'x') + " end) putl"}},
      {"a blank just beside the mark",
       "-W40 -CW",
       std::string(39, 'x') + " " + w8 + "\n",
       {"CM (" + std::string(39, 'x') + ") putl", "(" + w8 + ") putl"}},
      {"a blank just past the mark",
       "-W40 -CW",
       std::string(40, 'x') + " yy\n",
       {"CM (" + std::string(39, 'x') + ") putl", "(x yy) putl"}},
      {"two blanks: the last one breaks",
       "-W40 -CW",
       std::string(30, 'x') + "  " + std::string(10, 'y') + "\n",
       {"CM (" + std::string(30, 'x') + " ) putl", "(" + std::string(10, 'y') + ") putl"}},
      {"a tab's spaces are blanks",
       "-W40 -CW",
       std::string(30, 'x') + "\t" + std::string(10, 'y') + "\n",
       {"CM (" + std::string(30, 'x') + " ) putl", "(" + std::string(10, 'y') + ") putl"}},
      {"numbered",
       "-W40 -N -CW",
       words(w8, 5) + "\n",
       {"CM (" + four + ") (1) 5 putn", "(" + w8 + ") 5 NW putt"}},
      // Helvetica: m is 833 and the blank 278 wide; two words of ten take 16,938 of 23,471.
      {"Helvetica",
       "-W40 -FH -CW",
       words(std::string(10, 'm'), 3) + "\n",
       {"CM (" + words(std::string(10, 'm'), 2) + ") putl", "(" + std::string(10, 'm') + ") putl"}},
      {"decoded",
       "-EU -W40 -CW",
       words(repeat("\xC3\xA9", 8), 5) + "\n",
       {"CM (" + words(std::string(8, '\xE9'), 4) + ") putl",
        "(" + std::string(8, '\xE9') + ") putl"}},
      // Helvetica's Zhe is 923 wide: two words of ten and a blank take 18,738. Zhe is the
      // first code (!) of the page font X1, whose blank (code 32) goes between the words.
      {"decoded, shown by a font of the prolog",
       "-EU -W40 -FH -CW",
       words(repeat("\xD0\x96", 10), 3) + "\n",
       {"CM [/X1(" + std::string(10, '!') + " " + std::string(10, '!') + ")] putgl",
        "[/X1(" + std::string(10, '!') + ")] putgl"}},
  };
  for (const Case& c : cases) {
    Lines lines = bodyLines(c.flags, c.input);
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(WordWrap, LinesFlowOnAcrossTheChunkBreak) {
  // 70 words of 8 letters make a line of 629 characters: four words on every body line, the
  // 499-character break included, and two on the last. The last body line of the first chunk
  // begins the second chunk's text instead.
  const std::string w8 = "abcdefgh";
  for (const char* encoding : {"-EN", "-EU", "-EW"}) {
    for (const char* numbers : {"", "-N"}) {
      std::string flags = std::string(encoding) + " " + numbers + " -W40 -CW";
      std::string word = std::string(encoding) == "-EU" ? repeat("\xC3\xA9", 8) : w8;
      std::string shown = std::string(encoding) == "-EU" ? std::string(8, '\xE9') : w8;
      std::string end = *numbers == 0 ? ") putl" : ") 5 NW putt";
      Lines expected(17, "CM (" + words(shown, 4) + end);
      expected.push_back("(" + words(shown, 2) + end);
      if (*numbers != 0) expected[0] = "CM (" + words(shown, 4) + ") (1) 5 putn";
      Lines lines = bodyLines(flags, words(word, 70) + "\n");
      EXPECT_EQ(lines, expected) << flags;
    }
  }
  // -W600 -N: 600 characters of text, 599 beside the mark. The first chunk fits on one body
  // line and is held whole; the line's number goes with it: 66 words (593 characters), then 34.
  for (const char* encoding : {"-EN", "-EU"}) {
    EXPECT_EQ(bodyLines(std::string(encoding) + " -W600 -N -CW", words(w8, 100) + "\n"),
              (Lines{"CM (" + words(w8, 66) + ") (1) 5 putn", "(" + words(w8, 34) + ") 5 NW putt"}))
        << encoding;
    EXPECT_EQ(bodyLines(std::string(encoding) + " -W600 -N -CW", words(w8, 55) + " abcd\f\n"),
              (Lines{"(" + words(w8, 55) + " abcd) (1) 5 putn", "() 5 NW putt"}))
        << encoding;
  }
  // What is held at the chunk's end is a body line of its own before a form feed, and at the
  // end of the file.
  std::string chunk = repeat(w8 + " ", 55) + "abcd";  // 499 characters
  Lines first(13, "CM (" + words(w8, 4) + ") putl");
  first.push_back("(" + words(w8, 3) + " abcd) putl");
  EXPECT_EQ(bodies("-W40 -CW", chunk + "\fnext\n"), (Pages{first, {"(next) putl"}}));
  EXPECT_EQ(bodies("-W40 -CW", chunk + "\f"), Pages{first});
  EXPECT_EQ(bodies("-EU -W40 -CW", chunk + "\f\xC3\xA9\n"), (Pages{first, {"(\xE9) putl"}}));
}

TEST(ContinueLines, PageImagesCountTheContinuations) {
  // -W40: 31 line slots, 28 below the header. Ten lines of 100 characters take 3 body lines each.
  std::string text = repeat(std::string(100, 'z') + "\n", 10);
  Pages pages = bodies("-W40 -C", text);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].size(), 28u);
  EXPECT_EQ(pages[1].size(), 2u);
  EXPECT_EQ(pages[0][27], "CM (" + std::string(39, 'z') + ") putl");
  EXPECT_EQ(pages[1], (Lines{"CM (" + std::string(39, 'z') + ") putl",
                             "(" + std::string(22, 'z') + ") putl"}));
}

TEST(LineNumbers, NumbersAndTextUnderTheText) {
  Lines expected = {
      "(one) (1) 5 putn",
      "(two) (2) 5 putn",
      "(b) 5 NW putt",  // after a form feed inside line 2, on the next page image
      "(" + std::string(499, 'c') + ") (3) 5 putn",
      "(cc) 5 NW putt",  // the 499-character break
      "() (4) 5 putn",
      "(        a) (5) 5 putn",  // tabs count from the text's start, not the number's
  };
  Pages pages = bodies("-N -L3", "one\ntwo\fb\n" + std::string(501, 'c') + "\n\n\ta\n");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], (Lines{expected[0], expected[1]}));
  EXPECT_EQ(pages[1], (Lines{expected[2], expected[3], expected[4]}));
  EXPECT_EQ(pages[2], (Lines{expected[5], expected[6]}));

  // A new file starts at 1 again; a form feed at a line's start keeps the count.
  std::string document = printToMemory("-N", {"a\n\fb\n", "c\n"});
  for (const char* line : {"(a) (1) 5 putn", "(b) (2) 5 putn", "(c) (1) 5 putn"}) {
    EXPECT_NE(document.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  }

  // Wider numbers widen the column.
  Lines many;
  for (const Lines& page : bodies("-N -H-", repeat("l\n", 100000))) {
    many.insert(many.end(), page.begin(), page.end());
  }
  ASSERT_EQ(many.size(), 100000u);
  EXPECT_EQ(many[99998], "(l) (99999) 5 putn");
  EXPECT_EQ(many[99999], "(l) (100000) 6 putn");
}

TEST(LineNumbers, ContinuedLinesStartUnderTheText) {
  // -W40 -N: the layout fits 46 columns, PtSize 19.507, 27,682 thousandths of it across; the
  // number column takes 5 * 600 + 600 of them, leaving 24,082: 40 characters, or 39 beside the
  // mark.
  Pages pages = bodies("-W40 -N -C", std::string(40, 'a') + "\n" + std::string(85, 'b') + "\n");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], (Lines{"(" + std::string(40, 'a') + ") (1) 5 putn",
                             "CM (" + std::string(39, 'b') + ") (2) 5 putn",
                             "CM (" + std::string(39, 'b') + ") 5 NW putt",
                             "(" + std::string(7, 'b') + ") 5 NW putt"}));
  // -W80 -N fits 80 characters of text after the number: the same size as 86 columns.
  std::string numbered = printToMemory("-W80 -N", {""});
  std::string wide = printToMemory("-W86", {""});
  auto ptSize = [](const std::string& document) {
    size_t at = document.find("/PtSize ");
    return document.substr(at, document.find('\n', at) - at);
  };
  EXPECT_EQ(ptSize(numbered), ptSize(wide));
  EXPECT_EQ(ptSize(printToMemory("-L60 -N", {""})), ptSize(printToMemory("-L60", {""})));
}

TEST(ContinueLinesAndNumbers, SwitchedOffTheDocumentIsTheHistoricalOne) {
  std::string text = std::string(700, 'q') + "\n\tx(y)\\\fz\n";
  for (const char* flags : {"-I2", "-W40 -FH", "-OL -T3"}) {
    std::string plain = printToMemory(flags, {text});
    EXPECT_EQ(printToMemory(std::string(flags) + " -C -N -C- -N-", {text}), plain) << flags;
    EXPECT_EQ(printToMemory(std::string(flags) + " -c- -n-", {text}), plain) << flags;
    EXPECT_EQ(plain.find("/CM"), std::string::npos);
  }
}

TEST(ContinueLinesAndNumbers, FlagsAndSummary) {
  testing::checkFlagCases({
      {"-C", {"continueLines=1", "lineNumbers=0"}, "", true},
      {"-cx", {"continueLines=1"}, "", true},
      {"-C -C-", {"continueLines=0"}, "", true},
      {"-C- -C", {"continueLines=1"}, "", true},
      {"-N", {"lineNumbers=1", "continueLines=0"}, "", true},
      {"-n-", {"lineNumbers=0"}, "", true},
      {"-N -Nfoo", {"lineNumbers=1"}, "", true},
      {"-XWRAP", {"continueLines=1", "lineNumbers=1"}, "", true, {"KAV_DEFWRAP=-C -N"}},
      {"-C", {"wordWrap=0"}, "", true},
      {"-CW", {"continueLines=1", "wordWrap=1"}, "", true},
      {"-cw", {"continueLines=1", "wordWrap=1"}, "", true},
      {"-CWx", {"continueLines=1", "wordWrap=1"}, "", true},
      {"-CW -Cx", {"continueLines=1", "wordWrap=0"}, "", true},
      {"-CW -C-", {"continueLines=0", "wordWrap=0"}, "", true},
  });
  testing::CapturedConsole console;
  setDefaults();
  printSummary();
  EXPECT_EQ(console.output.find("\tC\t"), std::string::npos);
  console.output.clear();
  setDefaults();
  printSettings.continueLines = true;
  printSettings.lineNumbers = true;
  printSummary();
  std::string lastLines =
      "\tB\tPage border (N,P or S)   = P\n"
      "\tC\tContinue long lines      = T\n"
      "\tN\tLine numbers             = T\n"
      "----------------------------------------------------------------------\n";
  EXPECT_TRUE(console.output.ends_with(lastLines)) << console.output;
  console.output.clear();
  printSettings.wordWrap = true;
  printSummary();
  EXPECT_NE(console.output.find("= P\n\tC\tContinue long lines      = W\n\tN\t"),
            std::string::npos);
  console.output.clear();
  printSettings.continueLines = false;
  printSettings.wordWrap = false;
  printSummary();
  EXPECT_NE(console.output.find("= P\n\tN\tLine numbers             = T\n---"), std::string::npos);
  setDefaults();
}

}  // namespace
}  // namespace kav
