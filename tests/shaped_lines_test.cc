// Lines of right-to-left text and of scripts that are shaped, with -EU: the glyphs each line
// places against what HarfBuzz's own tool gives for the same face after FriBidi's reordering,
// where a right-to-left line stands, the text that a PDF made of the document gives back, long
// lines broken with -C, and bad input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "faces/document_faces.h"
#include "postscript/fallback_fonts.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::haveProgram;
using testing::runCommand;
using testing::RunResult;
using testing::TempDir;
using testing::utf32;
using testing::utf8;

std::string utf8Of(const std::u32string& text) {
  std::string bytes;
  for (char32_t c : text) bytes += utf8(c);
  return bytes;
}

/// The glyphs (ids in the whole face) of the shaped runs of the first body line of `document`,
/// left to right, and the face that shows them.
std::vector<unsigned> placedGlyphs(const std::string& document, const EmbeddedFace** face) {
  std::map<unsigned char, size_t> indexOf;
  for (int i = 0; i < kPageCodes; ++i) indexOf[pageCode(i)] = static_cast<size_t>(i);
  const DocumentFaces& faces = runDocumentFaces;
  // A run's glyphs at their own advances are a string of their page; the others are placed.
  const std::regex run(R"(/X(\d+)(?:\(([^)]*)\)|\{\(([^)]*)\)\[[^\]]*\] -?\d+ -?\d+ KY\}))");
  std::vector<unsigned> glyphs;
  *face = nullptr;
  for (const std::string& line : testing::splitLines(document)) {
    if (!line.ends_with(" putgl") || line.find("/X") == std::string::npos) continue;
    for (std::sregex_iterator m(line.begin(), line.end(), run), end; m != end; ++m) {
      const FallbackFont& font = faces.fonts().at(std::stoul((*m)[1]) - 1);
      const EmbeddedFace& embedded = faces.faces().at(static_cast<size_t>(font.face));
      if (*face == nullptr) *face = &embedded;
      EXPECT_EQ(*face, &embedded) << "a line of one face";
      for (unsigned char code : std::string((*m)[2]) + std::string((*m)[3])) {
        size_t index = indexOf.at(code);
        unsigned glyph = font.glyphs.empty() ? embedded.subset.glyphs.at(font.characters.at(index))
                                             : font.glyphs.at(index);
        glyphs.push_back(embedded.subset.originalGlyphs.at(glyph));
      }
    }
    break;
  }
  return glyphs;
}

/// The glyph ids that hb-shape gives `text` (one run of one direction) in face `face`.
std::vector<unsigned> harfBuzzGlyphs(const EmbeddedFace& face, const std::u32string& text,
                                     bool rightToLeft) {
  RunResult shaped = runCommand({"hb-shape", "--no-glyph-names", "--no-positions", "--no-clusters",
                                 "--face-index=" + std::to_string(face.system.index),
                                 std::string("--direction=") + (rightToLeft ? "rtl" : "ltr"),
                                 face.system.file, utf8Of(text)});
  EXPECT_EQ(shaped.status, 0) << shaped.error;
  std::vector<unsigned> glyphs;
  std::string ids = shaped.output.substr(0, shaped.output.find(']'));
  std::replace(ids.begin(), ids.end(), '|', ' ');
  std::istringstream in(ids.substr(ids.find('[') + 1));
  for (unsigned id; in >> id;) glyphs.push_back(id);
  return glyphs;
}

TEST(ShapedLines, GlyphsAreHarfBuzzsInFriBidisOrder) {
  if (!testing::installedFacesShow() || !haveProgram("hb-shape") || !haveProgram("fribidi")) {
    GTEST_SKIP() << "needs the installed faces, hb-shape and fribidi";
  }
  const std::string lines[] = {
      "\u0628 \u0628\u0628\u0628 \u0633\u0644\u0627\u0645",   // isolated, initial, medial, final
      "\u0644\u0627 \u0643\u0644\u0627\u0645",                 // lam-alef alone and joined
      "\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064E\u0647\u0650",  // harakat
      "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD",  // niqqud
      "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F",     // क्षत्रिय
      "\u0939\u093F\u0928\u094D\u0926\u0940",                 // हिन्दी
      "\u09AC\u09BE\u0982\u09B2\u09BE \u0995\u09CD\u09B7\u09C7\u09A4\u09CD\u09B0",  // Bengali
      "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 \u0E01\u0E35\u0E48 \u0E19\u0E49\u0E33",  // Thai
      "abc 123 \u05E9\u05DC\u05D5\u05DD def",
      "\u0627\u0644\u0633\u0639\u0631 42 \u062F\u0648\u0644\u0627\u0631",
  };
  TempDir dir;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    std::string document = testing::printToMemory("-EU", {line + "\n"});
    const EmbeddedFace* face = nullptr;
    std::vector<unsigned> placed = placedGlyphs(document, &face);
    ASSERT_NE(face, nullptr) << "no shaped run";
    // FriBidi's levels and order. A run is shaped in logical order: characters of the script
    // of one level, with the blanks between them; the runs then stand in FriBidi's order.
    dir.write("line.txt", line + "\n");
    RunResult order = runCommand({"fribidi", "--nopad", "--nobreak", "--novisual", "--vtol",
                                  "--levels", dir.path() + "/line.txt"});
    ASSERT_EQ(order.status, 0) << order.error;
    std::vector<std::string> maps = testing::splitLines(order.output);
    ASSERT_EQ(maps.size(), 2u);
    std::vector<size_t> logicalAt;
    std::vector<int> levels;
    std::istringstream vtol(maps[0]), levelText(maps[1]);
    for (size_t k; vtol >> k;) logicalAt.push_back(k);
    for (int level; levelText >> level;) levels.push_back(level);
    std::u32string text = utf32(line);
    ASSERT_EQ(logicalAt.size(), text.size());
    ASSERT_EQ(levels.size(), text.size());
    auto ofScript = [&](size_t k) {
      if (text[k] >= 0x590) return true;
      if (text[k] != U' ') return false;
      size_t before = k, after = k;
      while (before > 0 && text[before] == U' ') --before;
      while (after + 1 < text.size() && text[after] == U' ') ++after;
      return text[before] >= 0x590 && text[after] >= 0x590 && levels[before] == levels[after];
    };
    std::vector<size_t> visualAt(text.size());
    for (size_t v = 0; v < text.size(); ++v) visualAt[logicalAt[v]] = v;
    std::vector<std::pair<size_t, std::vector<unsigned>>> runs;  // by where each begins to stand
    for (size_t k = 0; k < text.size();) {
      if (!ofScript(k)) {
        ++k;
        continue;
      }
      size_t end = k, first = visualAt[k];
      while (end < text.size() && ofScript(end) && levels[end] == levels[k]) {
        first = std::min(first, visualAt[end++]);
      }
      runs.emplace_back(first, harfBuzzGlyphs(*face, text.substr(k, end - k), levels[k] % 2 == 1));
      k = end;
    }
    std::sort(runs.begin(), runs.end());
    std::vector<unsigned> expected;
    for (const auto& [first, glyphs] : runs) expected.insert(expected.end(), glyphs.begin(), glyphs.end());
    EXPECT_EQ(placed, expected);
  }
}

/// The columns of a picture (a PGM file that Ghostscript wrote) that hold ink, from its first
/// such column to its last; empty when it cannot be read or holds none.
std::vector<bool> inkedColumns(const std::string& path) {
  std::string bytes = testing::readFile(path);
  std::vector<std::string> header;
  size_t at = 0;
  while (header.size() < 3 && at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) return {};
    std::string line = bytes.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("#")) header.push_back(line);
  }
  if (header.size() < 3 || header[0] != "P5") return {};
  std::istringstream size(header[1]);
  size_t width = 0, height = 0;
  size >> width >> height;
  if (bytes.size() < at + width * height) return {};
  std::vector<bool> columns(width, false);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      if (static_cast<unsigned char>(bytes[at + y * width + x]) < 128) columns[x] = true;
    }
  }
  auto first = std::find(columns.begin(), columns.end(), true);
  if (first == columns.end()) return {};
  auto last = std::find(columns.rbegin(), columns.rend(), true).base();
  return std::vector<bool>(first, last);
}

/// How closely two pictures' inked columns agree, each taken from its first inked column: the
/// columns inked in both against those inked in either.
double agreement(std::vector<bool> a, std::vector<bool> b) {
  size_t n = std::max(a.size(), b.size());
  a.resize(n, false);
  b.resize(n, false);
  size_t both = 0, either = 0;
  for (size_t i = 0; i < n; ++i) {
    both += a[i] && b[i];
    either += a[i] || b[i];
  }
  return either == 0 ? 0 : static_cast<double>(both) / static_cast<double>(either);
}

TEST(ShapedLines, WhatAReaderSeesIsWhatHarfBuzzDraws) {
  if (!testing::installedFacesShow() || !haveProgram("hb-view") || !haveProgram("gs")) {
    GTEST_SKIP() << "needs the installed faces, hb-view and Ghostscript";
  }
  // Each line, and hb-view's drawings of it that a reader would not take for it: left to right,
  // or its letters unjoined.
  struct Case {
    std::string line;
    std::vector<std::vector<std::string>> wrong;
  } cases[] = {
      {"\u0627\u0644\u0633\u0639\u0631 \u062F\u0648\u0644\u0627\u0631",
       {{"--direction=ltr"}, {"--features=-isol,-init,-medi,-fina,-rlig,-liga,-calt"}}},
      {"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD",
       {{"--direction=ltr"}}},
      {"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0939\u093F\u0928\u094D\u0926\u0940", {}},
      {"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 \u0E01\u0E35\u0E48 \u0E19\u0E49\u0E33", {}},
  };
  TempDir dir;
  constexpr int kResolution = 600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string document = testing::printToMemory("-EU -FH -H- -BN", {c.line + "\n"});
    const EmbeddedFace* face = nullptr;
    placedGlyphs(document, &face);
    ASSERT_NE(face, nullptr);
    std::smatch size;
    ASSERT_TRUE(std::regex_search(document, size, std::regex(R"(/PtSize ([0-9.]+) def)")));
    dir.write("line.ps", document);
    ASSERT_EQ(runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pgmraw",
                          "-r" + std::to_string(kResolution), "-sOutputFile=" + dir.path() + "/kav.pgm",
                          dir.path() + "/line.ps"}).status, 0);
    std::vector<bool> kav = inkedColumns(dir.path() + "/kav.pgm");
    ASSERT_FALSE(kav.empty());
    // hb-view draws at 100 points to the em: at this resolution an em is as wide as KAV's.
    auto drawn = [&](const std::vector<std::string>& options) {
      std::vector<std::string> command = {"hb-view", "-O", "eps", "--font-size=100", "--margin=10",
                                          "--face-index=" + std::to_string(face->system.index),
                                          "-o", dir.path() + "/line.eps"};
      command.insert(command.end(), options.begin(), options.end());
      command.insert(command.end(), {face->system.file, c.line});
      EXPECT_EQ(runCommand(command).status, 0);
      char resolution[32];
      std::snprintf(resolution, sizeof resolution, "-r%.4f", std::stod(size[1]) * kResolution / 100);
      EXPECT_EQ(runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pgmraw", resolution,
                            "-dEPSCrop", "-sOutputFile=" + dir.path() + "/view.pgm",
                            dir.path() + "/line.eps"}).status, 0);
      return inkedColumns(dir.path() + "/view.pgm");
    };
    EXPECT_GT(agreement(kav, drawn({})), 0.9);
    for (const std::vector<std::string>& wrong : c.wrong) {
      EXPECT_LT(agreement(kav, drawn(wrong)), 0.8) << wrong[0];
    }
  }
}

/// A word as pdftotext finds it in a PDF made of a document: its text and its box (points).
struct Word {
  std::string text;
  double x0, y1, x1;
};

/// The words of the body lines of the PostScript file `path` (its header's two lines left out),
/// by line, top down, as ps2pdf and pdftotext -bbox place them. (Ghostscript's txtwrite takes
/// the displacements of glyphs shown at places of their own for text space, and misplaces them.)
std::vector<std::vector<Word>> wordLines(const TempDir& dir, const std::string& path) {
  EXPECT_EQ(runCommand({"ps2pdf", path, dir.path() + "/placed.pdf"}).status, 0);
  RunResult words = runCommand({"pdftotext", "-bbox", dir.path() + "/placed.pdf", "-"});
  EXPECT_EQ(words.status, 0) << words.error;
  const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::map<long, std::vector<Word>> byLine;
  for (std::sregex_iterator m(words.output.begin(), words.output.end(), word), end; m != end; ++m) {
    Word w{testing::unescapeXml((*m)[4]), std::stod((*m)[1]), std::stod((*m)[3]), std::stod((*m)[2])};
    // Lines 10 points apart: a word of a taller face sits a little lower.
    byLine[std::lround(w.y1 / 4)].push_back(w);
  }
  std::vector<std::vector<Word>> lines;
  for (auto& [y, line] : byLine) {
    if (!lines.empty() && std::abs(lines.back()[0].y1 - line[0].y1) < 4) {
      lines.back().insert(lines.back().end(), line.begin(), line.end());
    } else {
      lines.push_back(line);
    }
  }
  for (auto& line : lines) {
    std::sort(line.begin(), line.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
  }
  lines.erase(lines.begin(), lines.begin() + std::min<long>(2, static_cast<long>(lines.size())));
  return lines;
}

TEST(ShapedLines, RightToLeftLinesEndAtTheRightEdge) {
  if (!testing::installedFacesShow() || !haveProgram("ps2pdf") || !haveProgram("pdftotext")) {
    GTEST_SKIP();
  }
  TempDir dir;
  // A left-to-right line first, which begins at the left edge.
  dir.write("in.txt", "abc\n\u05D0\u05D1\u05D2 \u05D3\u05D4\u05D5\n\u05D0\u05D1 12 xyz\n");
  for (const std::string flags : {"-EU", "-EU -N", "-EU -FH"}) {
    SCOPED_TRACE(flags);
    const bool numbered = flags == "-EU -N";
    RunResult run = testing::runKav({flags, "-Dout.ps", "in.txt"});
    ASSERT_EQ(run.status, 0) << run.error;
    std::string document = dir.read("out.ps");
    std::smatch width;
    ASSERT_TRUE(std::regex_search(document, width, std::regex(R"(/PW (\d+) def)")));
    std::vector<std::vector<Word>> lines = wordLines(dir, dir.path() + "/out.ps");
    ASSERT_EQ(lines.size(), 3u);
    const double cell = numbered ? (lines[0][0].x1 - lines[0][0].x0) : 0;
    const double left = numbered ? lines[0][0].x0 - 4 * cell : lines[0][0].x0;
    const double right = left + std::stod(width[1]);
    for (size_t i = 0; i < 3; ++i) {
      std::vector<Word>& line = lines[i];
      if (numbered) {
        // The number stays on the left, whatever the line's direction.
        EXPECT_EQ(line.front().text, std::to_string(i + 1));
        EXPECT_NEAR(line.front().x0, left + 4 * cell, 1);
        line.erase(line.begin());
      }
      if (i == 0) continue;
      // The line ends at the right edge, its first word in logical order furthest right.
      EXPECT_NEAR(line.back().x1, right, 1) << "line " << i + 1;
      EXPECT_NE(line.back().text.find("\u05D0"), std::string::npos) << "line " << i + 1;
    }
    // Numbers and Latin words keep their own order inside the right-to-left line.
    ASSERT_EQ(lines[2].size(), 3u);
    EXPECT_EQ(lines[2][0].text, "xyz");
    EXPECT_EQ(lines[2][1].text, "12");
  }
}

// A Hebrew word whose letters share a page font with the Armenian letter before it (one face
// has both in Helvetica's style) is still laid out from the right: its first letter stands
// right of its last.
TEST(ShapedLines, RightToLeftWordsInThePageOfALeftToRightLetterRunFromTheRight) {
  if (!testing::installedFacesShow() || !haveProgram("gs")) GTEST_SKIP();
  TempDir dir;
  dir.write("in.txt", "\u0531\u05E9\u05DC\u05D5\u05DD\n");  // Աשלום
  for (const std::string flags : {"-FC", "-FH", "-FT"}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(testing::runKav({"-EU", flags, "-H-", "-Dout.ps", "in.txt"}).status, 0);
    std::string error;
    std::map<std::string, double> left;
    for (const testing::ShownGlyph& glyph : testing::shownGlyphs("out.ps", error)) {
      left[glyph.text] = glyph.x0;
    }
    EXPECT_EQ(error, "");
    ASSERT_EQ(left.count("\u0531") + left.count("\u05E9") + left.count("\u05DD"), 3u);
    EXPECT_LT(left["\u0531"], left["\u05DD"]);
    EXPECT_GT(left["\u05E9"], left["\u05DD"]);
  }
}

// A text of many words of both scripts, formatted on several threads, each keeping the
// words it has shaped: every run of it writes the same document, whichever thread shaped a
// word first and whatever it kept.
TEST(ShapedLines, ADocumentIsTheSameWhicheverThreadsShapedItsWords) {
  if (!testing::installedFacesShow()) GTEST_SKIP();
  std::vector<std::string> words;
  uint32_t state = 11;
  auto next = [&state](uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % range;
  };
  for (int i = 0; i < 3000; ++i) {
    std::u32string word;
    const char32_t first = i % 2 ? U'\u05D0' : U'\u0628';  // Hebrew, Arabic letters
    for (uint32_t k = 2 + next(7); k > 0; --k) word += static_cast<char32_t>(first + next(26));
    words.push_back(utf8Of(word));
  }
  std::string text;
  while (text.size() < 2'000'000) {
    for (uint32_t k = 4 + next(10); k > 0; --k) {
      text += words[next(static_cast<uint32_t>(words.size()))];
      text += k > 1 ? " " : "\n";
    }
  }
  TempDir dir;
  dir.write("words.txt", text);
  for (const char* flags : {"-FC", "-FH"}) {
    SCOPED_TRACE(flags);
    std::string first;
    for (int run = 0; run < 3; ++run) {
      ASSERT_EQ(testing::runKav({"-EU", flags, "-Dout.ps", "words.txt"}).status, 0);
      std::string document = dir.read("out.ps");
      if (run == 0) {
        first = document;
      } else {
        EXPECT_TRUE(document == first) << "run " << run + 1 << " wrote another document";
      }
    }
  }
}

TEST(ShapedLines, TabStopsOfARightToLeftLineCountFromTheRight) {
  if (!testing::installedFacesShow() || !haveProgram("ps2pdf") || !haveProgram("pdftotext")) {
    GTEST_SKIP();
  }
  TempDir dir;
  // In Courier, tab stops every 8 cells from the right end of each line.
  dir.write("in.txt", "abc\n\u05D0\u05D1\t\u05D2\u05D3\n\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\t\u05D2\u05D3\t\u05D4\n");
  ASSERT_EQ(testing::runKav({"-EU", "-Dout.ps", "in.txt"}).status, 0);
  std::string document = dir.read("out.ps");
  std::smatch width, size;
  ASSERT_TRUE(std::regex_search(document, width, std::regex(R"(/PW (\d+) def)")));
  ASSERT_TRUE(std::regex_search(document, size, std::regex(R"(/PtSize ([0-9.]+) def)")));
  std::vector<std::vector<Word>> lines = wordLines(dir, dir.path() + "/out.ps");
  ASSERT_EQ(lines.size(), 3u);
  const double right = lines[0][0].x0 + std::stod(width[1]);
  const double cell = 0.6 * std::stod(size[1]);
  // Each word after a tab ends at the stop: 8 cells from the right, then 16 and 24.
  ASSERT_EQ(lines[1].size(), 2u);
  EXPECT_NEAR(lines[1][0].x1, right - 8 * cell, 0.5);
  ASSERT_EQ(lines[2].size(), 4u);
  EXPECT_NEAR(lines[2][1].x1, right - 16 * cell, 0.5);
  EXPECT_NEAR(lines[2][0].x1, right - 24 * cell, 0.5);
}

TEST(ShapedLines, ContinuedRightToLeftLinesFillTheImageAndStayInIt) {
  if (!testing::installedFacesShow() || !haveProgram("ps2pdf") || !haveProgram("pdftotext")) {
    GTEST_SKIP();
  }
  std::string hebrew, arabic;
  for (int i = 0; i < 14; ++i) hebrew += "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D2\u05D3\u05D5\u05DC ";
  for (int i = 0; i < 9; ++i) arabic += "\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0645\u0631\u062D\u0628\u0627 ";
  TempDir dir;
  for (const std::string& paragraph : {hebrew, arabic}) {
    for (const std::string font : {"-FC", "-FH"}) {
      SCOPED_TRACE(font);
      dir.write("in.txt", "abc\n" + paragraph + "\n");
      ASSERT_EQ(testing::runKav({"-EU", "-C", font, "-Dout.ps", "in.txt"}).status, 0);
      std::string document = dir.read("out.ps");
      std::smatch width;
      ASSERT_TRUE(std::regex_search(document, width, std::regex(R"(/PW (\d+) def)")));
      std::vector<std::vector<Word>> lines = wordLines(dir, dir.path() + "/out.ps");
      ASSERT_GE(lines.size(), 3u);
      const double left = lines[0][0].x0;
      const double right = left + std::stod(width[1]);
      for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_GE(lines[i].front().x0, left - 0.5) << "body line " << i + 1;
        EXPECT_LE(lines[i].back().x1, right + 0.5) << "body line " << i + 1;
        // Each line that goes on fills most of the image (it breaks where the next character
        // would cross the left edge).
        if (i + 1 < lines.size()) {
          EXPECT_LT(lines[i].front().x0, left + 30) << "body line " << i + 1;
        }
      }
    }
  }
}

TEST(ShapedLines, CopiedTextIsInLogicalOrder) {
  if (!testing::installedFacesShow() || !haveProgram("ps2pdf") || !haveProgram("pdftotext")) {
    GTEST_SKIP();
  }
  // Lines that read from the right: pdftotext takes every line with such text for one.
  const std::vector<std::string> lines = {
      "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
      "\u0627\u0644\u0633\u0639\u0631 42 \u062F\u0648\u0644\u0627\u0631",
      "\u0644\u0627 \u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645",
  };
  TempDir dir;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  dir.write("in.txt", text);
  for (const std::string flags : {"-EU", "-EU -FT"}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(testing::runKav({flags, "-H-", "-Dout.ps", "in.txt"}).status, 0);
    ASSERT_EQ(runCommand({"ps2pdf", dir.path() + "/out.ps", dir.path() + "/out.pdf"}).status, 0);
    RunResult copied = runCommand({"pdftotext", dir.path() + "/out.pdf", "-"});
    ASSERT_EQ(copied.status, 0) << copied.error;
    // The embeddings that pdftotext puts around runs, and the blanks, which it places as it
    // sees them between the runs, left out.
    auto plain = [](const std::string& copiedLine) {
      std::string line = testing::withoutDirectionMarks(copiedLine);
      line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
      return line;
    };
    std::vector<std::string> got, wanted;
    for (const std::string& line : testing::splitLines(copied.output)) {
      if (!plain(line).empty() && line != "\f") got.push_back(plain(line));
    }
    for (const std::string& line : lines) wanted.push_back(plain(line));
    EXPECT_EQ(got, wanted);
  }
}

TEST(ShapedLines, RunsWhoseGlyphsStandOutOfOrderCarryTheirText) {
  if (!testing::installedFacesShow() || !haveProgram("ps2pdf") || !haveProgram("qpdf")) {
    GTEST_SKIP();
  }
  // A vowel sign drawn before the consonant it follows: the glyphs, read left to right, are not
  // the text, which the run then carries for a reader to copy. The Hebrew and Arabic runs read
  // from the right, and a reader puts them in order by itself: they carry nothing.
  const std::string devanagari =
      "\u0939\u093F\u0928\u094D\u0926\u0940 "
      "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F";
  const std::string bengali = "\u09AC\u09BE\u0982\u09B2\u09BE \u0995\u09BF\u099B\u09C1";
  TempDir dir;
  dir.write("in.txt", devanagari + "\n\u05E9\u05DC\u05D5\u05DD\n" + bengali +
                          "\n\u0645\u0631\u062D\u0628\u0627\n");
  ASSERT_EQ(testing::runKav({"-EU", "-H-", "-Dout.ps", "in.txt"}).status, 0);
  testing::expectRenders(dir.path() + "/out.ps");
  ASSERT_EQ(runCommand({"ps2pdf", dir.path() + "/out.ps", dir.path() + "/out.pdf"}).status, 0);
  ASSERT_EQ(runCommand({"qpdf", "--qdf", "--object-streams=disable", dir.path() + "/out.pdf",
                        dir.path() + "/open.pdf"})
                .status,
            0);
  // Each text, UTF-16 with its byte order mark, as the PDF that ps2pdf makes holds it.
  std::vector<std::string> carried;
  const std::string pdf = dir.read("open.pdf");
  const std::regex actualText("/ActualText <feff([0-9a-f]*)>");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), actualText);
       it != std::sregex_iterator(); ++it) {
    std::string hex = (*it)[1].str();
    std::u32string text;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
      text += static_cast<char32_t>(std::stoul(hex.substr(i, 4), nullptr, 16));
    }
    carried.push_back(utf8Of(text));
  }
  std::sort(carried.begin(), carried.end());
  std::vector<std::string> wanted = {devanagari, bengali};
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(carried, wanted);
}

TEST(ShapedLines, LongArabicParagraphBreaksBetweenClusters) {
  if (!testing::installedFacesShow()) GTEST_SKIP();
  // Words with a fatha on every letter, over several body lines: a line broken inside a
  // letter's cluster would have a mark more or less than it has letters.
  const std::u32string letters = U"\u0628\u062A\u062B\u062C\u062D\u062E\u0633\u0634\u0635\u0636";
  std::u32string paragraph;
  for (int word = 0; word < 80; ++word) {
    if (word > 0) paragraph += U' ';
    for (int i = 0; i < 2 + word % 4; ++i) {
      paragraph += letters[static_cast<size_t>(word + i) % letters.size()];
      paragraph += U'\u064E';
    }
  }
  TempDir dir;
  dir.write("in.txt", utf8Of(paragraph) + "\n");
  ASSERT_EQ(testing::runKav({"-EU", "-C", "-H-", "-Dout.ps", "in.txt"}).status, 0);
  testing::expectRenders(dir.path() + "/out.ps");
  // What each body line shows, read back from its glyphs' names and their characters.
  std::string document = dir.read("out.ps");
  const std::regex faceName(R"(/FontName /KAVFace(\d+) def)");
  const std::regex glyphText(R"(/([A-Za-z0-9._]+) <([0-9A-F]+)> def)");
  const std::regex pageStart(R"(/KAVPage(\d+) /KAVFace(\d+) findfont dup length dict begin)");
  const std::regex pageCodeName(R"(dup (\d+) /([A-Za-z0-9._]+) put)");
  const std::regex run(R"(/X(\d+)\{?\(([^)]*)\))");
  std::map<int, std::map<std::string, std::u32string>> texts;  // by face, by glyph name
  std::map<int, std::map<unsigned, std::u32string>> pages;     // by font, by code
  int face = -1, page = -1, pageFace = -1;
  std::u32string joined;
  int bodyLines = 0;
  for (std::string line : testing::splitLines(document)) {
    if (line.ends_with("\r")) line.pop_back();
    std::smatch m;
    if (std::regex_match(line, m, faceName)) {
      face = std::stoi(m[1]);
    } else if (std::regex_match(line, m, pageStart)) {
      page = std::stoi(m[1]);
      pageFace = std::stoi(m[2]);
    } else if (std::regex_match(line, m, glyphText) && face >= 0) {
      std::u32string text;
      std::string hex = m[2];
      for (size_t at = 0; at + 4 <= hex.size(); at += 4) {
        text += static_cast<char32_t>(std::stoul(hex.substr(at, 4), nullptr, 16));
      }
      texts[face][m[1]] = text;
    } else if (std::regex_match(line, m, pageCodeName) && page >= 0) {
      pages[page][static_cast<unsigned>(std::stoul(m[1]))] = texts[pageFace][m[2]];
    } else if (line.ends_with(" putgl")) {
      size_t marks = 0, bases = 0;
      for (std::sregex_iterator r(line.begin(), line.end(), run), end; r != end; ++r) {
        for (unsigned char code : std::string((*r)[2])) {
          for (char32_t c : pages[std::stoi((*r)[1])][code]) {
            if (c == U' ') continue;
            (c == U'\u064E' ? marks : bases) += 1;
            joined += c;
          }
        }
      }
      ++bodyLines;
      EXPECT_EQ(marks, bases) << "body line " << bodyLines;
    }
  }
  EXPECT_GT(bodyLines, 2);
  // Every character kept.
  std::u32string wanted = paragraph;
  wanted.erase(std::remove(wanted.begin(), wanted.end(), U' '), wanted.end());
  std::sort(joined.begin(), joined.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_TRUE(joined == wanted);
}

TEST(ShapedLines, BadInputGivesADocument) {
  if (!haveProgram("gs")) GTEST_SKIP();
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "\u2067";  // isolates, never closed
  deep += "abc \u05D0\u05D1";
  std::string closed;
  for (int i = 0; i < 200; ++i) closed += "\u2067\u05D0";
  for (int i = 0; i < 200; ++i) closed += "\u2069";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> flags;
  } cases[] = {
      {"unpaired controls", "abc\u202Edef\u202C\u202C\n\u202B\u05D0\u202A\u202D\nx\u2066y\u2069\u2069z\n", {"-EU"}},
      {"isolates 200 deep", deep + "\n" + closed + "\n", {"-EU", "-C"}},
      {"marks without a base", "\u064E\u0651 abc\n\u093F\u094D\n\u05B8\n\u0E48\u0E49\n", {"-EU", "-C"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.txt", c.text);
    std::vector<std::string> arguments = c.flags;
    arguments.insert(arguments.end(), {"-Dout.ps", "in.txt"});
    RunResult run = testing::runKav(arguments);
    EXPECT_EQ(run.status, 0) << run.error;
    testing::expectRenders(dir.path() + "/out.ps");
  }
}

TEST(ShapedLines, AMillionArabicLettersWithContinuation) {
  if (!haveProgram("gs")) GTEST_SKIP();
  std::string letters;
  for (int i = 0; i < 1000000; ++i) letters += i % 5 == 4 ? "\u0645" : "\u0628";
  TempDir dir;
  dir.write("in.txt", letters + "\n");
  RunResult run = testing::runShell("exec /usr/bin/timeout 120 \"$KAV\" -EU -C -Dout.ps in.txt");
  EXPECT_EQ(run.status, 0) << run.error;
  std::string document = dir.read("out.ps");
  // Every body line is one shaped run of its own: 2,000 and more of them.
  size_t lines = 0;
  for (size_t at = 0; (at = document.find("] putgl", at)) != std::string::npos; ++at) ++lines;
  EXPECT_GT(lines, 2000u);
}

TEST(ShapedLines, UncoveredScriptsShowTheMark) {
  TempDir dir;
  dir.write("empty.conf", "");
  dir.write("in.txt", "\u05D0\u05D1 abc\n\u0628\u0644\n");
  RunResult run = testing::runKav({"-EU", "-Dout.ps", "in.txt"},
                                  {"FONTCONFIG_FILE=" + dir.path() + "/empty.conf"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.error.ends_with("No font has a glyph for U+05D0 U+05D1 U+0628 U+0644\n"))
      << run.error;
  std::string document = dir.read("out.ps");
  EXPECT_NE(document.find("(\x7F\x7F abc) putl"), std::string::npos);
  EXPECT_NE(document.find("(\x7F\x7F) putl"), std::string::npos);
  testing::expectRenders(dir.path() + "/out.ps");
}

}  // namespace
}  // namespace kav
