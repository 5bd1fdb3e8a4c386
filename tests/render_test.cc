// Documents rendered by Ghostscript: where the interpreter puts the text, clipping, the operand
// stack over many sheets, and bad input that must still give a document it accepts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <tuple>

#include "tests/test_support.h"

namespace kav {
namespace {

using testing::runCommand;
using testing::runKav;
using testing::RunResult;
using testing::TempDir;

/// A run of text as Ghostscript's txtwrite device reports it: the text and its bounding box in
/// device space (points, y measured down from the top of a US Letter sheet).
struct Span {
  std::string text;
  double x0, y0, x1, y1;
};

std::vector<Span> spansOf(const std::string& document) {
  RunResult run = runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sPAPERSIZE=letter",
                              "-sDEVICE=txtwrite", "-dTextFormat=0", "-sOutputFile=-", document});
  EXPECT_EQ(run.status, 0) << run.error;
  std::vector<Span> spans;
  std::regex spanStart("<span bbox=\"([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\"");
  std::regex character("c=\"([^\"]*)\"");
  for (const std::string& line : testing::splitLines(run.output)) {
    std::smatch match;
    if (std::regex_search(line, match, spanStart)) {
      spans.push_back(
          {"", std::stod(match[1]), std::stod(match[2]), std::stod(match[3]), std::stod(match[4])});
    } else if (!spans.empty() && std::regex_search(line, match, character)) {
      spans.back().text += match[1];
    }
  }
  return spans;
}

const Span* find(const std::vector<Span>& spans, const std::string& text) {
  for (const Span& span : spans) {
    if (span.text == text) return &span;
  }
  ADD_FAILURE() << "no text '" << text << "'";
  return nullptr;
}

void expectAcceptedUnderStackLimit(const std::string& path) {
  RunResult render = testing::renderWithGhostscript(path, "<< /MaxOpStack 500 >> setuserparams");
  EXPECT_EQ(render.status, 0) << path << ": " << render.output.substr(0, 400) << render.error;
}

/// A character that txtwrite extracted at 720 dpi, in the reading frame of its sheet (points,
/// y up): where its baseline begins and ends across, and its height.
struct Glyph {
  std::string text;
  int sheet;
  double x0, x1, y;
};

/// The prolog's numbers that place page images, read from the document.
struct Placement {
  bool landscape = false;
  double lm = 0, tm = 0, pw = 0, ph = 0, im = 0, phb = 0, ptSize = 0;
};

Placement placementOf(const std::string& document) {
  Placement p;
  auto value = [&document](const std::string& name) {
    size_t at = document.find("\n/" + name + " ");
    return at == std::string::npos ? 0.0 : std::stod(document.substr(at + name.size() + 3));
  };
  p.landscape = document.find("/PI { H 90 rotate") != std::string::npos;
  p.lm = value("LM");
  p.tm = value("TM");
  p.pw = value("PW");
  p.ph = value("PH");
  p.im = value("IM");
  p.phb = value("PHB");
  p.ptSize = value("PtSize");
  return p;
}

std::string unescapeXml(std::string text) {
  for (auto [entity, c] :
       {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    for (size_t at; (at = text.find(entity)) != std::string::npos;) {
      text.replace(at, std::string(entity).size(), c);
    }
  }
  return text;
}

/// The characters of the document at `path` as txtwrite extracts them at 720 dpi. txtwrite gives
/// no positions of single characters in turned text, so a landscape document is rendered with
/// its sheets upright, on a sheet of the turned size: the reading frame as it is.
std::vector<Glyph> glyphsOf(const std::string& path, const std::string& document,
                            const Placement& p) {
  std::vector<std::string> command = {"gs",
                                      "-q",
                                      "-dNOPAUSE",
                                      "-dBATCH",
                                      "-dSAFER",
                                      "-r720",
                                      "-sDEVICE=txtwrite",
                                      "-dTextFormat=0",
                                      "-sOutputFile=-"};
  std::string source = path;
  double height = 792;
  if (p.landscape) {
    std::string upright = document;
    std::string turn = "/PI { H 90 rotate H 0 612 neg translate H } def";
    size_t at = upright.find(turn);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) upright.replace(at, turn.size(), "/PI { H } def");
    source = path + ".upright.ps";
    std::ofstream(source, std::ios::binary | std::ios::trunc) << upright;
    command.insert(command.end(),
                   {"-dDEVICEWIDTHPOINTS=792", "-dDEVICEHEIGHTPOINTS=612", "-dFIXEDMEDIA"});
    height = 612;
  } else {
    command.push_back("-sPAPERSIZE=letter");
  }
  command.push_back(source);
  RunResult run = runCommand(command);
  EXPECT_EQ(run.status, 0) << run.error;
  std::vector<Glyph> glyphs;
  std::regex character("<char bbox=\"([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\" c=\"([^\"]*)\"");
  int sheet = -1;
  for (const std::string& line : testing::splitLines(run.output)) {
    std::smatch m;
    if (line.rfind("<page>", 0) == 0) ++sheet;
    if (!std::regex_search(line, m, character)) continue;
    glyphs.push_back({unescapeXml(m[5]), sheet, std::stod(m[1]) / 10, std::stod(m[3]) / 10,
                      height - std::stod(m[2]) / 10});
  }
  return glyphs;
}

/// A body line as the reader sees it: the characters on one baseline of one page image.
struct SeenLine {
  int sheet, column, row;
  double left;  // the page image's left edge
  std::string text;
  std::vector<Glyph> glyphs;  // in order across
};

/// The body lines of the document in reading order, with the page image of each character
/// checked: no character may lie outside its image's box.
std::vector<SeenLine> seenLines(const std::string& path, const std::string& document) {
  Placement p = placementOf(document);
  std::map<std::tuple<int, int, int, long>, std::vector<Glyph>> lines;
  for (const Glyph& g : glyphsOf(path, document, p)) {
    int column = static_cast<int>(std::floor((g.x0 - p.lm + 0.5) / (p.pw + p.im)));
    int row = static_cast<int>(std::floor((p.tm - g.y + 0.5) / (p.ph + p.im)));
    double left = p.lm + column * (p.pw + p.im);
    double top = p.tm - row * (p.ph + p.im);
    EXPECT_GE(g.x0, left - 0.2) << path << " '" << g.text << "'";
    EXPECT_LE(g.x1, left + p.pw + 0.2) << path << " '" << g.text << "' at " << g.x0;
    EXPECT_LE(g.y, top + 0.2) << path;
    EXPECT_GE(g.y, top - p.ph - 0.2) << path;
    if (g.y > top - p.phb - p.ptSize / 2) continue;  // the header's lines
    lines[{g.sheet, column, row, -std::lround(g.y * 10)}].push_back(g);
  }
  std::vector<SeenLine> result;
  for (auto& [key, glyphs] : lines) {
    std::sort(glyphs.begin(), glyphs.end(),
              [](const Glyph& a, const Glyph& b) { return a.x0 < b.x0; });
    int column = std::get<1>(key);
    SeenLine line{
        std::get<0>(key), column, std::get<2>(key), p.lm + column * (p.pw + p.im), "", glyphs};
    for (const Glyph& g : glyphs) line.text += g.text;
    result.push_back(line);
  }
  return result;
}

/// The lines of `text` with their tabs expanded to stops every `interval` columns, counted from
/// the start of each 499-character chunk of the line.
std::vector<std::string> expandedLines(const std::string& text, size_t interval) {
  std::vector<std::string> lines;
  for (const std::string& line : testing::splitLines(text)) {
    std::string expanded;
    for (size_t chunk = 0; chunk < line.size(); chunk += 499) {
      size_t column = 0;
      for (char c : line.substr(chunk, 499)) {
        if (c != '\t') {
          expanded += c;
          ++column;
          continue;
        }
        do {
          expanded += ' ';
          ++column;
        } while (column % interval != 0);
      }
    }
    lines.push_back(expanded);
  }
  return lines;
}

/// Whether each body line of `document`, in order, carries the continuation mark.
std::vector<bool> continuationMarks(const std::string& document) {
  std::vector<bool> marks;
  for (const std::string& line : testing::splitLines(document)) {
    bool body = line.ends_with(") putl") || line.ends_with(" putn") || line.ends_with(" putt");
    if (body) marks.push_back(line.rfind("CM (", 0) == 0);
  }
  return marks;
}

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::haveProgram("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  }
  TempDir dir_;
};

TEST_F(Render, PageImagesFillTheGridColumnByColumn) {
  dir_.write("r.txt", "first\n\fsecond\n\fthird\n");
  ASSERT_EQ(runKav({"-I4", "-Dgrid.ps", "r.txt"}).status, 0);
  std::vector<Span> spans = spansOf("grid.ps");
  // 2 x 2 images of 261 x 351 points, 18 apart, from (36, 756); font 5.03659, header box 15.
  const Span* first = find(spans, "first");
  const Span* second = find(spans, "second");
  const Span* third = find(spans, "third");
  const Span* header = find(spans, "Page 3");
  ASSERT_TRUE(first && second && third && header);
  double firstBaseline = 792 - (756 - 15 - 5.03659);
  EXPECT_NEAR(first->x0, 36, 1);
  EXPECT_NEAR(first->y0, firstBaseline, 1);
  EXPECT_NEAR(second->x0, 36, 1);  // below the first
  EXPECT_NEAR(second->y0, firstBaseline + 351 + 18, 1);
  EXPECT_NEAR(third->x0, 36 + 261 + 18, 1);  // right of the first
  EXPECT_NEAR(third->y0, firstBaseline, 1);
  EXPECT_NEAR(header->x0, 36 + 261 + 18, 1);
  EXPECT_NEAR(header->y0, 792 - (756 - 2 * 5.03659), 1);
  EXPECT_DOUBLE_EQ(first->y0, first->y1);  // upright text
}

TEST_F(Render, LandscapeTurnsTheSheet) {
  dir_.write("l.txt", "across the long side\n");
  ASSERT_EQ(runKav({"-OL", "-HTRight", "-Dland.ps", "l.txt"}).status, 0);
  std::vector<Span> spans = spansOf("land.ps");
  const Span* body = find(spans, "across the long side");
  const Span* title = find(spans, "Right");
  ASSERT_TRUE(body && title);
  // The reading frame is turned a quarter: lines run up the sheet's 11-inch side, and the page's
  // top is the sheet's left edge. The first body line lies 23 + 7.7486 points in from it.
  EXPECT_DOUBLE_EQ(body->x0, body->x1);
  EXPECT_GT(body->y0, body->y1);
  EXPECT_NEAR(body->x0, 612 - (576 - 23 - 7.7486), 1);
  EXPECT_NEAR(body->y0, 792 - 36, 1);
  // The title ends at the page image's right edge, the sheet's top margin.
  EXPECT_NEAR(title->y1, 792 - 756, 1);
}

TEST_F(Render, TextIsClippedAtTheImageEdge) {
  dir_.write("wide.txt", std::string(450, 'M') + "\n");
  ASSERT_EQ(runKav({"-BN", "-I4", "-Dwide.ps", "wide.txt"}).status, 0);
  RunResult box = runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sPAPERSIZE=letter",
                              "-sDEVICE=bbox", "wide.ps"});
  std::smatch match;
  ASSERT_TRUE(std::regex_search(box.error, match,
                                std::regex("%%HiResBoundingBox: ([0-9.]+) ([0-9.]+) ([0-9.]+)")))
      << box.error;
  EXPECT_LE(std::stod(match[3]), 36 + 261 + 0.01);  // nothing beyond the first image's right edge
  EXPECT_GT(std::stod(match[3]), 36 + 261 - 3);
}

TEST_F(Render, LongLinesContinueAndEveryCharacterShowsInsideItsImage) {
  std::string text = "A short line (with parentheses) and a \\ backslash\n";
  for (int i = 0; i < 12; ++i) text += "f(x" + std::to_string(i) + ") = a\\b[i];\t{g(y)}\t";
  text += "\n";
  for (int i = 0; i < 70; ++i) text += "word" + std::to_string(i) + "(\\)\t";
  text += "\n\t\t(\t)\t\\\tend\n";
  for (int i = 0; i < 100; ++i) text += "WM";
  text += "\n";
  for (int i = 0; i < 200; ++i) text += "il.";
  text += "\nlast line\n";
  dir_.write("long.txt", text);
  std::vector<std::string> expected = expandedLines(text, 8);

  for (const char* font : {"-FC", "-FH", "-FT"}) {
    for (std::vector<std::string> grid :
         {std::vector<std::string>{"-i1"}, {"-i2"}, {"-ia3", "-id1"}, {"-w40"}, {"-l100"}}) {
      std::vector<std::string> arguments = grid;
      std::string name = std::string(font) + " " + grid[0];
      arguments.insert(arguments.end(), {font, "-C", "-Dlong.ps", "long.txt"});
      ASSERT_EQ(runKav(arguments).status, 0) << name;
      std::string document = testing::withoutCarriageReturns(dir_.read("long.ps"));
      std::vector<bool> marks = continuationMarks(document);
      std::vector<SeenLine> seen = seenLines("long.ps", document);
      ASSERT_EQ(seen.size(), marks.size()) << name;
      std::vector<std::string> joined(1);
      for (size_t i = 0; i < seen.size(); ++i) {
        joined.back() += seen[i].text;
        if (!marks[i] && i + 1 < seen.size()) joined.emplace_back();
      }
      EXPECT_EQ(joined, expected) << name;
      EXPECT_GT(marks.size(), expected.size() + 5) << name;  // the long lines did break
    }
  }

  // Every byte the standard encoding gives a glyph, and those it leaves to .notdef: whatever
  // txtwrite makes of them, nothing lies beyond the image's edge.
  std::string bytes;
  for (int repeat = 0; repeat < 3; ++repeat) {
    for (int c = 0x20; c < 0x100; ++c) bytes += static_cast<char>(c);
  }
  dir_.write("bytes.txt", bytes + "\n");
  for (const char* font : {"-FC", "-FH", "-FT"}) {
    ASSERT_EQ(runKav({"-ia3", "-id1", font, "-C", "-Dbytes.ps", "bytes.txt"}).status, 0);
    std::string document = testing::withoutCarriageReturns(dir_.read("bytes.ps"));
    EXPECT_GT(seenLines("bytes.ps", document).size(), 10u) << font;
  }
}

TEST_F(Render, LineNumbersAcrossAPageBreakAFormFeedAndAContinuedLine) {
  std::string text;
  for (int n = 1; n <= 25; ++n) {
    if (n == 3) {
      for (int i = 0; i < 6; ++i) text += "continuing";
    } else if (n == 5) {
      text += "five\fmore";
    } else {
      text += "line" + std::to_string(n);
    }
    text += "\n";
  }
  dir_.write("n.txt", text);
  ASSERT_EQ(runKav({"-I4", "-L20", "-N", "-C", "-Dn.ps", "n.txt"}).status, 0);
  std::string document = testing::withoutCarriageReturns(dir_.read("n.ps"));
  double ptSize = placementOf(document).ptSize;
  std::vector<SeenLine> seen = seenLines("n.ps", document);

  std::vector<int> numbers;
  std::vector<std::string> lines;
  std::vector<size_t> firstLineOfImage;  // the index in `lines` at each image's first body line
  for (size_t i = 0; i < seen.size(); ++i) {
    const SeenLine& line = seen[i];
    size_t digits = line.text.find_first_not_of("0123456789");
    ASSERT_NE(digits, std::string::npos) << line.text;
    if (i == 0 || line.column != seen[i - 1].column || line.row != seen[i - 1].row ||
        line.sheet != seen[i - 1].sheet) {
      firstLineOfImage.push_back(digits > 0 ? lines.size() : lines.size() - 1);
    }
    // Numbers end five Courier digits in, and every text begins one blank after them.
    if (digits > 0) {
      EXPECT_NEAR(line.glyphs[digits - 1].x1 - line.left, 5 * 0.6 * ptSize, 0.2) << line.text;
      numbers.push_back(std::stoi(line.text.substr(0, digits)));
      lines.push_back(line.text.substr(digits));
    } else {
      ASSERT_FALSE(lines.empty());
      lines.back() += line.text;
    }
    EXPECT_NEAR(line.glyphs[digits].x0 - line.left, 6 * 0.6 * ptSize, 0.2) << line.text;
  }
  std::vector<int> oneTo25;
  for (int n = 1; n <= 25; ++n) oneTo25.push_back(n);
  EXPECT_EQ(numbers, oneTo25);
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[2], std::string("continuing") + "continuing" + "continuing" + "continuing" +
                          "continuing" + "continuing");
  EXPECT_EQ(lines[4], "fivemore");
  EXPECT_EQ(lines[24], "line25");
  // Images: the first, the one the form feed begins inside line 5, and one a full page begins.
  ASSERT_EQ(firstLineOfImage.size(), 3u);
  EXPECT_EQ(firstLineOfImage[1], 4u);
  EXPECT_GT(firstLineOfImage[2], 15u);
}

TEST_F(Render, AThousandSheetsUnderTheUsualStackLimit) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "sheet " + std::to_string(i + 1) + "\f";
  dir_.write("many.txt", text);
  ASSERT_EQ(runKav({"-Dmany.ps", "many.txt"}).status, 0);
  expectAcceptedUnderStackLimit("many.ps");
}

TEST_F(Render, BadInputStillGivesAcceptedDocuments) {
  std::string everyByte;
  for (int repeat = 0; repeat < 4; ++repeat) {
    for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c == 0x1A ? 'z' : c);
  }
  std::string withCtrlZ = everyByte + "\x1A" + everyByte;
  dir_.write("binary.bin", withCtrlZ);
  dir_.write("empty.txt", "");
  dir_.write("tabs.txt", std::string(40, '\t') + "x\n\t(\t)\t\\\n");
  dir_.write("long.txt", std::string(10 * 1024 * 1024, 'q'));
  dir_.write("ff.txt", std::string(3000, '\f'));
  struct Case {
    std::vector<std::string> arguments;
  } cases[] = {
      {{"binary.bin", "-HP", "-HT\"(\\)\"", "-HG0.3"}},
      {{"binary.bin", "-FH", "-BS", "-I9"}},
      {{"empty.txt", "-BS"}},
      {{"tabs.txt", "-T32767"}},
      {{"tabs.txt", "-T32767", "-C", "-N"}},
      {{"binary.bin", "-W1", "-C"}},
      {{"binary.bin", "-L1", "-C", "-N", "-I4"}},
      {{"binary.bin", "-C", "-N", "-FT", "-OL"}},
      {{"binary.bin", "-W1"}},
      {{"ff.txt", "-I16", "-FT"}},
      {{"empty.txt", "-M0", "-MI0", "-H-", "-I4"}},
      {{"empty.txt", "-MT10.99", "-MB0"}},
      {{"empty.txt", "-MT1e-12", "-ML4.24999"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("-Dbad.ps");
    RunResult run = runKav(arguments);
    EXPECT_EQ(run.status, 0) << arguments[0] << " " << arguments[1] << run.error;
    expectAcceptedUnderStackLimit("bad.ps");
  }

  // A 10 MB line: 21,014 body lines of at most 499 characters on 319 page images; the text is
  // checked instead of rendering every page.
  ASSERT_EQ(runKav({"long.txt", "-Dlong.ps"}).status, 0);
  std::vector<testing::PageImage> images =
      testing::pageImages(testing::withoutCarriageReturns(dir_.read("long.ps")));
  size_t lines = 0;
  for (const auto& image : images) lines += image.body.size();
  EXPECT_EQ(lines, (10u * 1024 * 1024 + 498) / 499);
  EXPECT_EQ(images.size(), (lines + 65) / 66);
  EXPECT_EQ(images.back().body.back(), std::string(10 * 1024 * 1024 % 499, 'q'));

  // With -C: 87 Courier characters of 10.3315 points fit in 540, 86 beside the mark. Each full
  // chunk of 499 takes five lines of 86 and one of 69, the last 273 characters three of 86 and
  // one of 15; every line but the last is marked.
  ASSERT_EQ(runKav({"long.txt", "-C", "-Dlong.ps"}).status, 0);
  std::vector<size_t> lengths;
  size_t unmarked = 0;
  for (const std::string& line :
       testing::splitLines(testing::withoutCarriageReturns(dir_.read("long.ps")))) {
    if (!line.ends_with(") putl")) continue;
    bool marked = line.rfind("CM (", 0) == 0;
    if (!marked) ++unmarked;
    lengths.push_back(line.size() - (marked ? 4 : 1) - 6);
  }
  ASSERT_EQ(lengths.size(), 21013u * 6 + 4);
  EXPECT_EQ(unmarked, 1u);
  EXPECT_EQ(lengths[0], 86u);
  EXPECT_EQ(lengths[5], 69u);
  EXPECT_EQ(lengths.back(), 15u);
}

TEST_F(Render, SeventyThousandPageImagesCountUpward) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "p\f";
  dir_.write("pages.txt", text);
  ASSERT_EQ(runKav({"-I16", "pages.txt", "-Dpages.ps"}).status, 0);
  std::string document = testing::withoutCarriageReturns(dir_.read("pages.ps"));
  std::vector<testing::PageImage> images = testing::pageImages(document);
  ASSERT_EQ(images.size(), 70000u);
  EXPECT_EQ(images[32767].pageNumber, 32768);
  EXPECT_EQ(images.back().pageNumber, 70000);
  size_t sheets = 0;
  for (size_t at = document.find("pop\nshowpage\n"); at != std::string::npos;
       at = document.find("pop\nshowpage\n", at + 1)) {
    ++sheets;
  }
  EXPECT_EQ(sheets, 70000u / 16);
}

}  // namespace
}  // namespace kav
