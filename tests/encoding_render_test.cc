// Documents of decoded text (-EU, -EL, -EW) as Ghostscript prints them: the text that its
// txtwrite device extracts, line by line, in each of the three fonts; ink for every character
// (no glyph name that the font lacks is ever shown); positions of tab stops and of the
// 499-character continuation; a font that lacks a glyph; the usual operand-stack limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "tests/test_support.h"

namespace kav {
namespace {

using testing::encoded;
using testing::runCommand;
using testing::runKav;
using testing::RunResult;
using testing::TempDir;
using testing::unescapeXml;

/// One character as txtwrite reports it: its text and its box (points, y down from the top).
struct Shown {
  std::string text;
  double x0, y0, x1;
};

/// The characters Ghostscript shows for the document at `path`, after `prelude`.
std::vector<Shown> charactersOf(const std::string& path, const std::string& prelude = "") {
  std::vector<std::string> command = {"gs",
                                      "-q",
                                      "-dNOPAUSE",
                                      "-dBATCH",
                                      "-dSAFER",
                                      "-sPAPERSIZE=letter",
                                      "-sDEVICE=txtwrite",
                                      "-dTextFormat=0",
                                      "-sOutputFile=-"};
  if (!prelude.empty()) command.insert(command.end(), {"-c", prelude, "-f"});
  command.push_back(path);
  RunResult run = runCommand(command);
  EXPECT_EQ(run.status, 0) << run.output.substr(0, 400) << run.error;
  std::vector<Shown> shown;
  std::regex character("<char bbox=\"([-0-9.]+) ([-0-9.]+) ([-0-9.]+) [-0-9.]+\" c=\"([^\"]*)\"");
  for (const std::string& line : testing::splitLines(run.output)) {
    std::smatch match;
    if (std::regex_search(line, match, character)) {
      shown.push_back(
          {unescapeXml(match[4]), std::stod(match[1]), std::stod(match[2]), std::stod(match[3])});
    }
  }
  return shown;
}

/// The characters grouped into lines by their baseline, top to bottom, each left to right.
std::vector<std::string> linesOf(std::vector<Shown> shown) {
  std::stable_sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
    return a.y0 < b.y0 - 0.5 || (std::abs(a.y0 - b.y0) <= 0.5 && a.x0 < b.x0);
  });
  std::vector<std::string> lines;
  double y = -1e9;
  for (const Shown& s : shown) {
    if (std::abs(s.y0 - y) > 0.5) lines.emplace_back();
    y = s.y0;
    lines.back() += s.text;
  }
  return lines;
}

// Makes any show of a glyph that the current font's CharStrings lacks (or of its .notdef) an
// error: the text that txtwrite reports then always has ink. The codes of a composite font are
// the CIDs of the glyphs of its own subset.
const char* const kInkCheck =
    "/KavHas { dup /.notdef ne { currentfont /CharStrings get exch known } { pop false } ifelse } "
    "bind def "
    "/KavShow /show load def /KavGlyphshow /glyphshow load def "
    "/show { currentfont /FontType get 0 ne { dup { currentfont /Encoding get exch get KavHas not "
    "{ kav_glyph_missing } if } forall } if KavShow } def "
    "/glyphshow { dup KavHas not { kav_glyph_missing } if KavGlyphshow } def";

const std::string kLatin1A = "¡¢£¤¥¦§¨©ª«¬®¯°±²³´µ¶·¸¹º»¼½¾¿ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐ";
const std::string kLatin1B = "ÑÒÓÔÕÖ×ØÙÚÛÜÝÞßàáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ";
const std::string kWindows = "€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ";
const std::string kQuotes = "it's `quoted` \"x\", Café, naïve, résumé, Müller, São Paulo";

class EncodingRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::haveProgram("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  }
  TempDir dir_;
};

TEST_F(EncodingRender, TextRoundTripsInEveryFontWithInk) {
  struct Line {
    std::string input;     // UTF-8
    std::string expected;  // as printed
  };
  std::vector<Line> utf8Lines = {
      {kLatin1A, kLatin1A},
      {kLatin1B, kLatin1B},
      {kWindows, kWindows},
      {kQuotes, kQuotes},
      {"Αθήνα μ Москва Жж łódź Ğ ő", "Αθήνα μ Москва Жж łódź Ğ ő"},
      {"e\xCC\x81 A\xCC\x8A", "é Å"},  // combining sequences, composed
      // From the installed faces (a composite font and a page font), and the mark for a
      // character of private use that no installed font has.
      {"中 ℝ x \U0010FFFD", "中 ℝ x ?"},
      {"a\x01"
       "b\x1B"
       "c\x7F",
       "a^Ab^[c^?"},  // control characters
      {std::string("x\0y", 3), "x^@y"},
      {"bad\xC3(\xE2\x82)", "badÃ(â‚)"},
  };
  struct Encoding {
    const char* flag;
    const char* iconvName;  // nullptr: the input is UTF-8
    std::vector<Line> lines;
  } encodings[] = {
      {"-EU", nullptr, utf8Lines},
      {"-EL",
       "ISO-8859-1",
       {{kLatin1A, kLatin1A},
        {kLatin1B, kLatin1B},
        {kQuotes, kQuotes},
        {"C1 \xC2\x85|", "C1 ?|"},
        {"a\x01"
         "b\x1B"
         "c\x7F",
         "a^Ab^[c^?"},
        {std::string("x\0y", 3), "x^@y"}}},
      {"-EW",
       "WINDOWS-1252",
       {{kLatin1A, kLatin1A},
        {kLatin1B, kLatin1B},
        {kWindows, kWindows},
        {kQuotes, kQuotes},
        {std::string("x\0y", 3), "x^@y"}}},
  };
  for (const Encoding& e : encodings) {
    std::string input;
    std::vector<std::string> expected;
    for (const Line& line : e.lines) {
      std::string bytes = line.input;
      if (e.iconvName != nullptr && line.input.find("\xC2\x85") != std::string::npos) {
        bytes = "C1 \x85|";  // a C1 control, which iconv would not write
      } else if (e.iconvName != nullptr) {
        bytes = encoded(line.input, e.iconvName);
      }
      input += bytes + "\n";
      expected.push_back(line.expected);
    }
    dir_.write("fixture.txt", input);
    // Laid out by -C and -N, every line fits: it reads the same, after its number.
    std::vector<std::string> numbered;
    for (size_t i = 0; i < expected.size(); ++i) {
      numbered.push_back(std::to_string(i + 1) + expected[i]);
    }
    for (const char* font : {"-FC", "-FH", "-FT"}) {
      for (std::vector<std::string> flags :
           {std::vector<std::string>{}, {"-C"}, {"-N"}, {"-C", "-N"}}) {
        std::string name = std::string(e.flag) + " " + font;
        for (const std::string& flag : flags) name += " " + flag;
        SCOPED_TRACE(name);
        bool numbers = flags.size() > 0 && flags.back() == "-N";
        flags.insert(flags.end(), {e.flag, font, "-H-", "-Dround.ps", "fixture.txt"});
        ASSERT_EQ(runKav(flags).status, 0);
        std::vector<Shown> shown = charactersOf("round.ps", kInkCheck);
        EXPECT_EQ(linesOf(shown), numbers ? numbered : expected);
        for (const Shown& s : shown) EXPECT_GT(s.x1, s.x0) << "no advance for " << s.text;
      }
    }
  }
}

TEST_F(EncodingRender, HeaderShowsDecodedNamesAndTitle) {
  dir_.write("café/Ж.txt", "x\n");
  for (const char* font : {"-FC", "-FT"}) {
    ASSERT_EQ(runKav({"-EU", font, "-HP", "-HT\"Résumé – Жж\"", "-Dh.ps", "café/Ж.txt"}).status, 0);
    std::vector<std::string> lines = linesOf(charactersOf("h.ps", kInkCheck));
    ASSERT_GE(lines.size(), 2u);
    // The first header line holds the file line and, right-aligned, the title.
    EXPECT_TRUE(lines[0].rfind("File : C:", 0) == 0) << lines[0];
    EXPECT_NE(lines[0].find("CAFé\\Ж.txt"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("Résumé – Жж")) << lines[0];
  }
}

TEST_F(EncodingRender, TitleEndsAtTheRightEdge) {
  dir_.write("t.txt", "x\n");
  ASSERT_EQ(runKav({"-EU", "-FT", "-HT\"Жμ\"", "-Dt.ps", "t.txt"}).status, 0);
  std::vector<Shown> shown = charactersOf("t.ps");
  auto last =
      std::find_if(shown.begin(), shown.end(), [](const Shown& s) { return s.text == "μ"; });
  ASSERT_NE(last, shown.end());
  EXPECT_NEAR(last->x1, 576, 0.6);  // the page image's right edge
}

TEST_F(EncodingRender, ColumnsCountCharacters) {
  dir_.write("tabs.txt", "\xC3\xA9\tx\ne\ty\n\xD0\x96\xE2\x80\x94\tz\n");
  ASSERT_EQ(runKav({"-EU", "-H-", "-Dtabs.ps", "tabs.txt"}).status, 0);
  std::vector<Shown> shown = charactersOf("tabs.ps");
  auto at = [&](const std::string& text) {
    auto found =
        std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.text == text; });
    return found == shown.end() ? -1.0 : found->x0;
  };
  ASSERT_GT(at("y"), 36);
  EXPECT_NEAR(at("x"), at("y"), 0.01);
  EXPECT_NEAR(at("z"), at("y"), 0.01);

  // 500 two-byte characters: 499 on the first body line, the last one alone on the next.
  std::string line;
  for (int i = 0; i < 500; ++i) line += i == 499 ? "\xC5\x81" : "\xC3\xA9";
  dir_.write("long.txt", line + "\n");
  ASSERT_EQ(runKav({"-EU", "-H-", "-W499", "-Dlong.ps", "long.txt"}).status, 0);
  std::vector<std::string> lines = linesOf(charactersOf("long.ps"));
  ASSERT_EQ(lines.size(), 2u);
  std::string first;
  for (int i = 0; i < 499; ++i) first += "é";
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], "Ł");
}

TEST_F(EncodingRender, NumberedLinesBreakAt499Characters) {
  // 600 characters, every other one shown by name: 499 after the number, 101 under the text.
  std::string input, first, second;
  for (int i = 0; i < 300; ++i) {
    input += "\xD0\x96\xC3\xA9";
    (i < 249 ? first : second) += "Жé";
  }
  first += "Ж";
  second.erase(0, 2);  // the Ж that ends the first line
  dir_.write("n.txt", input + "\n");
  ASSERT_EQ(runKav({"-N", "-EU", "-H-", "-W499", "-Dn.ps", "n.txt"}).status, 0);
  std::vector<Shown> shown = charactersOf("n.ps", kInkCheck);
  EXPECT_EQ(linesOf(shown), (std::vector<std::string>{"1" + first, second}));
  // The second line begins under the text of the first, not under its number.
  auto text =
      std::find_if(shown.begin(), shown.end(), [](const Shown& s) { return s.text == "Ж"; });
  ASSERT_NE(text, shown.end());
  auto under = std::find_if(shown.begin(), shown.end(),
                            [&](const Shown& s) { return s.y0 > text->y0 + 0.5; });
  ASSERT_NE(under, shown.end());
  EXPECT_NEAR(under->x0, text->x0, 0.01);
}

TEST_F(EncodingRender, AFontWithoutTheGlyphShowsTheMark) {
  // Courier redefined without its Cyrillic A (under all three of its names), before the
  // document: the page of the Cyrillic letters that Courier names then shows the glyphs of an
  // installed face that the document embeds, both letters; with no installed face (fontconfig
  // given an empty configuration) it shows the mark for the A.
  const std::string withoutA =
      "/Courier findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } "
      "forall /CharStrings CharStrings dup length dict copy dup /afii10017 undef dup /Acyrillic "
      "undef dup /uni0410 undef def "
      "currentdict end /Courier exch definefont pop ";
  dir_.write("a.txt", "\xD0\x90\xD0\x91 \xC3\xA9\n");
  ASSERT_EQ(runKav({"-EU", "-H-", "-Da.ps", "a.txt"}).status, 0);
  EXPECT_EQ(linesOf(charactersOf("a.ps")), (std::vector<std::string>{"АБ é"}));
  EXPECT_EQ(linesOf(charactersOf("a.ps", withoutA + kInkCheck)),
            (std::vector<std::string>{"АБ é"}));
  dir_.write("empty.conf", "");
  ASSERT_EQ(
      runKav({"-EU", "-H-", "-Da.ps", "a.txt"}, {"FONTCONFIG_FILE=" + dir_.path() + "/empty.conf"})
          .status,
      0);
  EXPECT_EQ(linesOf(charactersOf("a.ps")), (std::vector<std::string>{"АБ é"}));
  EXPECT_EQ(linesOf(charactersOf("a.ps", withoutA + kInkCheck)),
            (std::vector<std::string>{"?Б é"}));
}

TEST_F(EncodingRender, ManySheetsUnderTheUsualStackLimit) {
  std::string text;
  std::string cyrillic;
  for (int i = 0; i < 300; ++i) cyrillic += "a\xD0\x96";  // 600 elements: grouped arrays
  text += cyrillic + "\n";
  for (int i = 0; i < 600; ++i) text += "\xC3\xA9 \xD0\x96\f";
  dir_.write("many.txt", text);
  for (const char* flag : {"-EU", "-EW"}) {
    ASSERT_EQ(runKav({flag, "-HT\"Ж\"", "-Dmany.ps", "many.txt"}).status, 0);
    RunResult render =
        testing::renderWithGhostscript("many.ps", "<< /MaxOpStack 500 >> setuserparams");
    EXPECT_EQ(render.status, 0) << flag << render.output.substr(0, 400) << render.error;
  }
}

TEST_F(EncodingRender, BadInputGivesAcceptedDocuments) {
  std::string everyByte;
  for (int repeat = 0; repeat < 8; ++repeat) {
    for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c == 0x1A ? 'z' : c);
  }
  std::string sequences;  // every lead byte with every second byte
  for (int lead = 0xC0; lead < 0x100; ++lead) {
    for (int next = 0x80; next < 0xC0; next += 7) {
      sequences += static_cast<char>(lead);
      sequences += static_cast<char>(next);
      sequences += "\x80";
    }
  }
  std::string marks = "a";
  for (int i = 0; i < 2000; ++i) marks += "\xCC\x81";
  std::string wide;
  for (int i = 0; i < 500000; ++i) wide += "\xD0\x96\xE2\x82\xAC";  // a million characters
  dir_.write("binary.bin", everyByte);
  dir_.write("sequences.txt", sequences);
  dir_.write("marks.txt", marks + "\n");
  dir_.write("wide.txt", wide);
  for (const char* file : {"binary.bin", "sequences.txt", "marks.txt", "wide.txt"}) {
    for (const char* flag : {"-EU", "-EL", "-EW"}) {
      RunResult run = runKav({flag, "-T3", "-Dbad.ps", file});
      EXPECT_EQ(run.status, 0) << file << " " << flag << run.error;
      RunResult render =
          testing::renderWithGhostscript("bad.ps", "<< /MaxOpStack 500 >> setuserparams");
      EXPECT_EQ(render.status, 0) << file << " " << flag << render.output.substr(0, 400);
    }
  }
}

}  // namespace
}  // namespace kav
