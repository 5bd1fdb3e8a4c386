// Documents rendered by Ghostscript: where the interpreter puts the text, clipping, the operand
// stack over many sheets, bad input that must still give a document it accepts, the paper that
// the interpreter renders on, and structured documents that psutils select from and reorder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <tuple>

#include "fuzz/fuzz_cases.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::encoded;
using testing::runCommand;
using testing::runKav;
using testing::RunResult;
using testing::TempDir;
using testing::unescapeXml;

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

/// `document` turned into the PDF `pdf` by ps2pdf on a device whose own paper is `devicePaper`.
void makePdf(const std::string& document, const std::string& pdf,
             const std::string& devicePaper = "letter") {
  RunResult run = runCommand({"ps2pdf", "-sPAPERSIZE=" + devicePaper, document, pdf});
  ASSERT_EQ(run.status, 0) << document << ": " << run.output << run.error;
}

/// The value of the field `field` ("Pages", "Page size") that pdfinfo reports for `pdf`.
std::string pdfInfo(const std::string& pdf, const std::string& field) {
  RunResult run = runCommand({"pdfinfo", pdf});
  EXPECT_EQ(run.status, 0) << run.error;
  for (const std::string& line : testing::splitLines(run.output)) {
    if (line.rfind(field + ":", 0) == 0) {
      size_t value = line.find_first_not_of(' ', field.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "<no " + field + ">";
}

/// The text of page `page` (from 1) of `pdf`, as pdftotext extracts it.
std::string pdfPageText(const std::string& pdf, int page) {
  RunResult run =
      runCommand({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
  EXPECT_EQ(run.status, 0) << run.error;
  return run.output;
}

/// Every page of `document` rendered to an image of its own, in order.
std::vector<std::string> pagePixels(const testing::TempDir& dir, const std::string& document) {
  runCommand({"sh", "-c", "rm -f pixels-*.ppm"});
  RunResult run = runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sPAPERSIZE=letter",
                              "-sDEVICE=ppmraw", "-r40", "-sOutputFile=pixels-%03d.ppm", document});
  EXPECT_EQ(run.status, 0) << run.error;
  std::vector<std::string> pages;
  for (int page = 1;; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "pixels-%03d.ppm", page);
    if (!dir.exists(name)) return pages;
    pages.push_back(dir.read(name));
  }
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
    // A mark of no width of its own begins where the next character does: it goes with the
    // character before it.
    auto order = [](const Glyph& g) {
      return std::make_pair(std::lround(g.x0 * 10), g.x1 - g.x0 > 0.05);
    };
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [&](const Glyph& a, const Glyph& b) { return order(a) < order(b); });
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

/// Whether each body line of `document`, in order, carries the continuation mark. Decoded text
/// ends its body lines with the glyph-array forms when they hold glyphs shown by name.
std::vector<bool> continuationMarks(const std::string& document) {
  std::vector<bool> marks;
  for (const std::string& line : testing::splitLines(document)) {
    bool body = false;
    for (const char* end : {") putl", "] putgl", " putn", " putgn", " putt", " putgt"}) {
      body = body || line.ends_with(end);
    }
    if (body) marks.push_back(line.rfind("CM ", 0) == 0);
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
  // 2 x 2 images from (LM, TM), PW x PH points, 18 apart, with the header box and font size
  // that the paper gives; y is measured down from the top of a sheet `height` points tall.
  struct Case {
    const char* paper;
    double height, tm, pw, ph, headerBox, fontSize;
  } cases[] = {
      {"-PLETTER", 792, 756, 261, 351, 15, 5.03659},
      // A4: cells of 3.50886 x 5.22146 inches; 69 lines of 5.39453 points fill 375.945 points.
      {"-PA4", 842, 805, 252, 375, 16, 5.39453},
      // Legal: cells of 3.625 x 6.375 inches; 459 points over 69.69 give 6.58631.
      {"-Plegal", 1008, 972, 261, 459, 19, 6.58631},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper);
    ASSERT_EQ(runKav({"-I4", c.paper, "-Dgrid.ps", "r.txt"}).status, 0);
    std::vector<Span> spans = spansOf("grid.ps");
    const Span* first = find(spans, "first");
    const Span* second = find(spans, "second");
    const Span* third = find(spans, "third");
    const Span* header = find(spans, "Page 3");
    ASSERT_TRUE(first && second && third && header);
    double firstBaseline = c.height - (c.tm - c.headerBox - c.fontSize);
    EXPECT_NEAR(first->x0, 36, 1);
    EXPECT_NEAR(first->y0, firstBaseline, 1);
    EXPECT_NEAR(second->x0, 36, 1);  // below the first
    EXPECT_NEAR(second->y0, firstBaseline + c.ph + 18, 1);
    EXPECT_NEAR(third->x0, 36 + c.pw + 18, 1);  // right of the first
    EXPECT_NEAR(third->y0, firstBaseline, 1);
    EXPECT_NEAR(header->x0, 36 + c.pw + 18, 1);
    EXPECT_NEAR(header->y0, c.height - (c.tm - 2 * c.fontSize), 1);
    EXPECT_DOUBLE_EQ(first->y0, first->y1);  // upright text
  }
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

TEST_F(Render, LandscapeTurnsAnA4Sheet) {
  dir_.write("l.txt", "across the long side\n");
  ASSERT_EQ(runKav({"-OL", "-PA4", "-Dland.ps", "l.txt"}).status, 0);
  std::vector<Span> spans = spansOf("land.ps");
  const Span* body = find(spans, "across the long side");
  ASSERT_TRUE(body);
  // Turned by the A4 width of 595 points: TM is 559, the header box 22 and the font 7.50862
  // points (523 points of reading height over 69.69).
  EXPECT_DOUBLE_EQ(body->x0, body->x1);
  EXPECT_NEAR(body->x0, 595 - (559 - 22 - 7.50862), 1);
  EXPECT_NEAR(body->y0, 842 - 36, 1);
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

TEST_F(Render, DecodedLinesContinueWholeCharactersInsideTheirImages) {
  auto repeated = [](const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
  };
  struct Line {
    std::string input;  // UTF-8
    std::string shown;  // as printed, tabs expanded
  };
  // Latin-1 letters, a tab after a two-byte character, control characters, and long lines of
  // them that cross the image's edge many times and the 499-character break.
  std::vector<Line> latin = {
      {"Ünïcödé façade naïve ÀÉÎÕÜ ß ÿ", "Ünïcödé façade naïve ÀÉÎÕÜ ß ÿ"},
      {"é\tx", "é       x"},
      {"a\x01"
       "b\x7F",
       "a^Ab^?"},
      {repeated("Ünïcödé façade ", 80), repeated("Ünïcödé façade ", 80)},
      {repeated("\x01x", 400), repeated("^Ax", 400)},
  };
  std::vector<Line> windows = {
      {"€ ‚ „ … – — ‘ ’ “ ” Š œ ™", "€ ‚ „ … – — ‘ ’ “ ” Š œ ™"},
      {repeated("€–’…", 200), repeated("€–’…", 200)},
  };
  // Greek and Cyrillic, and a combining acute that composes with e but not with q (it prints
  // from an installed face, takes no column, and rides with its q).
  std::vector<Line> utf8Only = {
      {"Αθήνα μ Москва Жж", "Αθήνα μ Москва Жж"},
      {repeated("Жμ", 400), repeated("Жμ", 400)},
      {repeated("e\xCC\x81q\xCC\x81", 300), repeated("éq\xCC\x81", 300)},
  };
  struct Encoding {
    const char* flag;
    const char* iconvName;  // nullptr: the input is UTF-8
    std::vector<std::vector<Line>> lines;
  } encodings[] = {
      {"-EU", nullptr, {latin, windows, utf8Only}},
      {"-EL", "ISO-8859-1", {latin}},
      {"-EW", "WINDOWS-1252", {latin, windows}},
  };
  for (const Encoding& e : encodings) {
    std::string input;
    std::vector<std::string> expected;
    for (const std::vector<Line>& group : e.lines) {
      for (const Line& line : group) {
        input += (e.iconvName ? encoded(line.input, e.iconvName) : line.input) + "\n";
        expected.push_back(line.shown);
      }
    }
    dir_.write("d.txt", input);
    for (const char* font : {"-FC", "-FH", "-FT"}) {
      for (std::vector<std::string> flags :
           {std::vector<std::string>{"-C", "-i1"}, {"-C", "-ia3", "-id1"}, {"-C", "-N", "-i2"}}) {
        std::string name = std::string(e.flag) + " " + font;
        for (const std::string& flag : flags) name += " " + flag;
        SCOPED_TRACE(name);
        flags.insert(flags.end(), {e.flag, font, "-Dd.ps", "d.txt"});
        ASSERT_EQ(runKav(flags).status, 0);
        std::string document = testing::withoutCarriageReturns(dir_.read("d.ps"));
        bool numbered = document.find("\n/putgn ") != std::string::npos;
        std::vector<bool> marks = continuationMarks(document);
        std::vector<SeenLine> seen = seenLines("d.ps", document);
        ASSERT_EQ(seen.size(), marks.size());
        std::vector<std::string> joined;
        std::vector<int> numbers;
        double textLeft = 0;  // where the text begins after the number column
        for (size_t i = 0; i < seen.size(); ++i) {
          std::string text = seen[i].text;
          size_t digits = 0;
          bool startsLine = i == 0 || !marks[i - 1];
          if (numbered && startsLine) {
            digits = text.find_first_not_of("0123456789");
            ASSERT_GT(digits, 0u) << text;
            numbers.push_back(std::stoi(text.substr(0, digits)));
            textLeft = seen[i].glyphs[digits].x0 - seen[i].left;
          } else if (numbered) {
            EXPECT_NEAR(seen[i].glyphs[0].x0 - seen[i].left, textLeft, 0.2) << text;
          }
          text = text.substr(digits);
          if (!startsLine) {
            // A continuation never parts a caret from its letter or a character from its mark.
            EXPECT_FALSE(text.starts_with("A") || text.starts_with("\xCC\x81")) << text;
          }
          if (startsLine) joined.emplace_back();
          joined.back() += text;
        }
        EXPECT_EQ(joined, expected);
        EXPECT_GT(marks.size(), expected.size() + 20);  // the long lines did break
        if (numbered) {
          ASSERT_EQ(numbers.size(), expected.size());
          for (size_t n = 0; n < numbers.size(); ++n)
            EXPECT_EQ(numbers[n], static_cast<int>(n + 1));
        }
      }
    }
  }
}

TEST_F(Render, WordWrapBreaksAtBlanksInEveryFont) {
  // Paragraphs of words of 1 to 12 letters, one line each and longer than the 499-character
  // break, a word longer than the whole line, and short lines; decoded text with letters
  // beyond ASCII, some shown by name.
  auto paragraph = [](const std::vector<std::string>& letters, unsigned seed, size_t length) {
    std::string text;
    unsigned state = seed;
    while (text.size() < length) {
      state = state * 1103515245 + 12345;
      size_t size = 1 + (state >> 16) % 12;
      if (!text.empty()) text += ' ';
      for (size_t i = 0; i < size; ++i) text += letters[(state >> (i % 8)) % letters.size()];
    }
    return text;
  };
  const std::vector<std::string> ascii = {"a", "e", "i", "m", "W", "l", "(", ")", "\\", ",", "x"};
  const std::vector<std::string> decoded = {"a", "é", "ü", "ß", "Ж", "щ", "m", "l", "(", "Ω"};
  struct Encoding {
    const char* flag;
    std::vector<std::string> lines;
  } encodings[] = {
      {"-EN",
       {paragraph(ascii, 1, 1300), "a short line", std::string(300, 'W') + " and the rest",
        paragraph(ascii, 2, 700), "x"}},
      {"-EU",
       {paragraph(decoded, 3, 1300), "éin kurzer Satz", std::string(300, 'm') + " und Жж",
        paragraph(decoded, 4, 700)}},
  };
  for (const Encoding& e : encodings) {
    std::string input;
    for (const std::string& line : e.lines) input += line + "\n";
    dir_.write("w.txt", input);
    for (const char* font : {"-FC", "-FH", "-FT"}) {
      for (const char* numbers : {"-N-", "-N"}) {
        std::string name = std::string(e.flag) + " " + font + " " + numbers;
        SCOPED_TRACE(name);
        ASSERT_EQ(runKav({e.flag, font, numbers, "-CW", "-Dw.ps", "w.txt"}).status, 0);
        std::string document = testing::withoutCarriageReturns(dir_.read("w.ps"));
        std::vector<bool> marks = continuationMarks(document);
        std::vector<SeenLine> seen = seenLines("w.ps", document);
        ASSERT_EQ(seen.size(), marks.size());
        // Each line of the file, read off the body lines that show it: the text of each,
        // after its number, where the one before ended; a blank between them where the break
        // fell at a blank, nothing where it fell inside a word, which takes the whole line.
        size_t file = 0, at = 0;
        int breaksAtBlanks = 0, breaksInWords = 0;
        for (size_t i = 0; i < seen.size(); ++i) {
          ASSERT_LT(file, e.lines.size());
          const std::string& line = e.lines[file];
          std::string text = seen[i].text;
          if (at == 0 && std::string(numbers) == "-N") {
            size_t digits = text.find_first_not_of("0123456789");
            ASSERT_NE(digits, std::string::npos) << text;
            EXPECT_EQ(text.substr(0, digits), std::to_string(file + 1));
            text.erase(0, digits);
          }
          ASSERT_EQ(line.substr(at, text.size()), text) << "line " << file + 1 << " at " << at;
          at += text.size();
          if (!marks[i]) {
            EXPECT_EQ(at, line.size()) << "line " << file + 1;
            ++file;
            at = 0;
          } else if (line[at] == ' ') {
            ++at;
            ++breaksAtBlanks;
          } else {
            EXPECT_EQ(text.find(' '), std::string::npos) << text;
            ++breaksInWords;
          }
        }
        EXPECT_EQ(file, e.lines.size());
        EXPECT_GT(breaksAtBlanks, 10);
        EXPECT_GT(breaksInWords, 1);
      }
    }
  }
}

TEST_F(Render, AThousandSheetsUnderTheUsualStackLimit) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "sheet " + std::to_string(i + 1) + "\f";
  dir_.write("many.txt", text);
  ASSERT_EQ(runKav({"-Dmany.ps", "many.txt"}).status, 0);
  expectAcceptedUnderStackLimit("many.ps");
  ASSERT_EQ(runKav({"-S", "-PA4", "-Dmany.ps", "many.txt"}).status, 0);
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
      {{"binary.bin", "-W1", "-CW"}},
      {{"binary.bin", "-L1", "-CW", "-N", "-I4", "-EU"}},
      {{"tabs.txt", "-T32767", "-CW", "-N"}},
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
  auto bodyLengths = [this](const std::string& flag, size_t& unmarked) {
    EXPECT_EQ(runKav({"long.txt", flag, "-Dlong.ps"}).status, 0);
    std::vector<size_t> lengths;
    unmarked = 0;
    for (const std::string& line :
         testing::splitLines(testing::withoutCarriageReturns(dir_.read("long.ps")))) {
      if (!line.ends_with(") putl")) continue;
      bool marked = line.rfind("CM (", 0) == 0;
      if (!marked) ++unmarked;
      lengths.push_back(line.size() - (marked ? 4 : 1) - 6);
    }
    return lengths;
  };
  size_t unmarked = 0;
  std::vector<size_t> lengths = bodyLengths("-C", unmarked);
  ASSERT_EQ(lengths.size(), 21013u * 6 + 4);
  EXPECT_EQ(unmarked, 1u);
  EXPECT_EQ(lengths[0], 86u);
  EXPECT_EQ(lengths[5], 69u);
  EXPECT_EQ(lengths.back(), 15u);

  // With -CW the line flows on across the chunks: 121,927 lines of 86 and one of 38.
  lengths = bodyLengths("-CW", unmarked);
  ASSERT_EQ(lengths.size(), 121928u);
  EXPECT_EQ(unmarked, 1u);
  EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 86u), 121927);
  EXPECT_EQ(lengths.back(), 38u);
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

TEST_F(Render, GhostscriptRendersOnThePaperAsked) {
  if (!testing::haveProgram("ps2pdf") || !testing::haveProgram("pdfinfo")) {
    GTEST_SKIP() << "ps2pdf or pdfinfo is not installed";
  }
  dir_.write("p.txt", "on paper\n");
  // The page sizes in whole points: inches times 72, millimetres over 25.4 times 72, rounded.
  struct Case {
    const char* paper;
    const char* size;
  } cases[] = {
      {"-PLETTER", "612 x 792"},     {"-Plegal", "612 x 1008"},     {"-PTabloid", "792 x 1224"},
      {"-PEXECUTIVE", "522 x 756"},  {"-PA3", "842 x 1191"},        {"-Pa4", "595 x 842"},
      {"-PA5", "420 x 595"},         {"-PB4", "709 x 1001"},        {"-Pb5", "499 x 709"},
      {"-P8.27x11.69", "595 x 842"}, {"-P4x6", "288 x 432"},        {"-P100x150mm", "283 x 425"},
      {"-P11x8.5", "792 x 612"},     {"-P30x40 -S", "2160 x 2880"}, {"-PA4 -S", "595 x 842"},
  };
  for (const Case& c : cases) {
    for (const char* devicePaper : {"letter", "legal"}) {
      SCOPED_TRACE(std::string(c.paper) + " on a device for " + devicePaper);
      std::vector<std::string> arguments = {"-Dp.ps", "p.txt"};
      std::string flags = c.paper;
      for (size_t at = 0; at < flags.size();) {
        size_t blank = flags.find(' ', at);
        arguments.push_back(flags.substr(at, blank - at));
        at = blank == std::string::npos ? flags.size() : blank + 1;
      }
      ASSERT_EQ(runKav(arguments).status, 0);
      makePdf("p.ps", "p.pdf", devicePaper);
      EXPECT_EQ(pdfInfo("p.pdf", "Page size").rfind(std::string(c.size) + " pts", 0), 0u)
          << pdfInfo("p.pdf", "Page size");
      EXPECT_NE(pdfPageText("p.pdf", 1).find("on paper"), std::string::npos);
    }
  }
}

TEST_F(Render, StructuredSheetsRenderAsThePlainOnes) {
  std::string text;
  for (int i = 1; i <= 9; ++i) text += "page " + std::to_string(i) + " (text)\n\f";
  dir_.write("s.txt", text + std::string(300, 'w') + "\n");
  for (const char* flags : {"-I4 -BS -HG0.5 -HTTitle", "-I2", "-PA4 -OL", "-PLEGAL -I3 -FT"}) {
    SCOPED_TRACE(flags);
    std::string script = std::string("$KAV -Dplain.ps s.txt ") + flags +
                         " && $KAV -S -Dstructured.ps s.txt " + flags;
    ASSERT_EQ(testing::runShell(script).status, 0);
    std::vector<std::string> plain = pagePixels(dir_, "plain.ps");
    ASSERT_GE(plain.size(), 2u);
    std::vector<std::string> structured = pagePixels(dir_, "structured.ps");
    ASSERT_EQ(structured.size(), plain.size());
    for (size_t page = 0; page < plain.size(); ++page) {
      EXPECT_TRUE(structured[page] == plain[page]) << "page " << page + 1;
    }
  }
}

TEST_F(Render, PsutilsSelectAndReverseStructuredSheets) {
  if (!testing::haveProgram("psselect") || !testing::haveProgram("ps2pdf") ||
      !testing::haveProgram("pdftotext")) {
    GTEST_SKIP() << "psutils or poppler-utils is not installed";
  }
  // Five sheets: one page image each in portrait, two each (turned) with -I2.
  std::string five, ten;
  for (int i = 1; i <= 5; ++i) five += "sheet " + std::to_string(i) + " text\n\f";
  for (int i = 1; i <= 10; ++i) ten += "image " + std::to_string(i) + " text\n\f";
  dir_.write("five.txt", five.substr(0, five.size() - 1));
  dir_.write("ten.txt", ten.substr(0, ten.size() - 1));
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> sheetText;  // a line on each sheet
  } cases[] = {
      {{"-S", "five.txt"},
       {"sheet 1 text", "sheet 2 text", "sheet 3 text", "sheet 4 text", "sheet 5 text"}},
      {{"-S", "-I2", "-PA4", "ten.txt"},
       {"image 1 text", "image 3 text", "image 5 text", "image 7 text", "image 9 text"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[c.arguments.size() - 2]);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("-Ddoc.ps");
    ASSERT_EQ(runKav(arguments).status, 0);

    // The trailer counts the sheets, and the pages are numbered 1 to 5.
    std::string document = testing::withoutCarriageReturns(dir_.read("doc.ps"));
    EXPECT_NE(document.find("%%Trailer\n%%Pages: 5\n%%EOF\n"), std::string::npos);
    std::vector<std::string> numbers;
    for (const std::string& line : testing::splitLines(document)) {
      if (line.rfind("%%Page: ", 0) == 0) numbers.push_back(line.substr(8));
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"1 1", "2 2", "3 3", "4 4", "5 5"}));
    makePdf("doc.ps", "doc.pdf");
    EXPECT_EQ(pdfInfo("doc.pdf", "Pages"), "5");

    // Sheet 2 alone renders alone, with its own text only.
    RunResult select = runCommand({"psselect", "-q", "-p2", "doc.ps", "two.ps"});
    ASSERT_EQ(select.status, 0) << select.error;
    makePdf("two.ps", "two.pdf");
    EXPECT_EQ(pdfInfo("two.pdf", "Pages"), "1");
    std::string two = pdfPageText("two.pdf", 1);
    for (size_t sheet = 0; sheet < c.sheetText.size(); ++sheet) {
      EXPECT_EQ(two.find(c.sheetText[sheet]) != std::string::npos, sheet == 1)
          << c.sheetText[sheet] << " in: " << two;
    }

    // Reversed, every sheet still renders right.
    select = runCommand({"psselect", "-q", "-r", "doc.ps", "reversed.ps"});
    ASSERT_EQ(select.status, 0) << select.error;
    makePdf("reversed.ps", "reversed.pdf");
    ASSERT_EQ(pdfInfo("reversed.pdf", "Pages"), "5");
    for (int page = 1; page <= 5; ++page) {
      std::string pageText = pdfPageText("reversed.pdf", page);
      EXPECT_NE(pageText.find(c.sheetText[static_cast<size_t>(5 - page)]), std::string::npos)
          << "page " << page << ": " << pageText;
    }
    expectAcceptedUnderStackLimit("reversed.ps");
  }
}

/// All the text that `document` shows, as txtwrite extracts it (what is clipped included).
std::string shownText(const std::string& document) {
  RunResult run = runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite",
                              "-dTextFormat=3", "-sOutputFile=-", document});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_NE(run.output.find("xxxxxxxxxx"), std::string::npos);
  return run.output;
}

/// `document` with every occurrence of `from` replaced by `to`.
std::string replaced(std::string document, const std::string& from, const std::string& to) {
  for (size_t at = document.find(from); at != std::string::npos;
       at = document.find(from, at + to.size())) {
    document.replace(at, from.size(), to);
  }
  return document;
}

TEST_F(Render, LineEndsOfTitlesAndNamesStayInTheirStrings) {
  bool psutils = testing::haveProgram("psselect") && testing::haveProgram("ps2pdf") &&
                 testing::haveProgram("pdftotext");
  const std::string sheets = "sheet 1\n\fsheet 2\n\fsheet 3\n";
  // Each text, and the header line it gives without -E and with -EU (worked out by hand: a line
  // feed ends a file line, as it always did; in a title it is escaped, as are carriage returns
  // and form feeds everywhere; -EU shows them in caret notation).
  struct Text {
    std::string text;
    std::string title, titleDecoded;  // the title's string
    std::string name, nameDecoded;    // the file line of a file named text + ".txt"
    std::string directory;            // the file line of f.txt in "d" + text, with -HP
  } texts[] = {
      {"A\n%%EOF", "A\\n%%EOF", "A^J%%EOF", "File : A", "File : A", "File : C:DA"},
      {"B\r%%Page: 1 1", "B\\r%%Page: 1 1", "B^M%%Page: 1 1", "File : B\\r%%Page: 1 1.txt",
       "File : B^M%%Page: 1 1.txt", "File : C:DB\\r%%PAGE: 1 1\\\\f.txt"},
      {"C\f%%EOF", "C\\f%%EOF", "C^L%%EOF", "File : C\\f%%EOF.txt", "File : C^L%%EOF.txt",
       "File : C:DC\\f%%EOF\\\\f.txt"},
      {"D\r\n%%Page: 1 1\n", "D\\r\\n%%Page: 1 1\\n", "D^M^J%%Page: 1 1^J", "File : D\\r",
       "File : D^M", "File : C:DD\\r"},
  };
  for (const Text& t : texts) {
    dir_.write(t.text + ".txt", sheets);
    dir_.write("d" + t.text + "/f.txt", sheets);
    for (const char* place : {"title", "name", "directory"}) {
      for (const char* flags : {"", "-S", "-EU", "-S -EU"}) {
        std::string where = std::string(place) + " " + flags;
        SCOPED_TRACE(where + " " + t.title);
        bool structured = std::string_view(flags).find("-S") != std::string_view::npos;
        bool decoded = std::string_view(flags).find("-EU") != std::string_view::npos;
        std::vector<std::string> arguments = {"-Ddoc.ps"};
        if (*flags != '\0') arguments.push_back(flags);
        std::string shown;
        if (place == std::string("title")) {
          arguments.insert(arguments.end(), {"-HT", t.text, "sheets.txt"});
          shown = "(" + (decoded ? t.titleDecoded : t.title) + ") putright GR\n";
          dir_.write("sheets.txt", sheets);
        } else if (place == std::string("name")) {
          arguments.push_back(t.text + ".txt");
          shown = "(" + (decoded ? t.nameDecoded : t.name) + ") puthl\n";
        } else {
          arguments.insert(arguments.end(), {"-HP", "d" + t.text + "/f.txt"});
          if (decoded) continue;  // the same characters as the name's
          shown = "(" + t.directory + ") puthl\n";
        }
        RunResult run = runKav(arguments);
        ASSERT_EQ(run.status, 0) << run.error;
        std::string bytes = dir_.read("doc.ps");
        EXPECT_NE(testing::withoutCarriageReturns(bytes).find(shown), std::string::npos) << shown;
        // No line the header writes is taken for a comment, and every line ends in CR LF.
        EXPECT_EQ(fuzz::documentProblems(bytes), "");
        testing::expectRenders("doc.ps");
        if (!decoded && place == std::string("title")) {
          // The glyphs are those of the document that wrote the characters as they are.
          std::string raw = t.text;
          dir_.write("raw.ps", replaced(bytes, "(" + t.title + ") putright",
                                        "(" + replaced(raw, "\n", "\r\n") + ") putright"));
          ASSERT_NE(dir_.read("raw.ps"), bytes);
          EXPECT_TRUE(pagePixels(dir_, "raw.ps") == pagePixels(dir_, "doc.ps"));
        }
        if (structured && psutils) {
          // Sheet 2 alone is one sheet with its own text.
          RunResult select = runCommand({"psselect", "-q", "-p2", "doc.ps", "two.ps"});
          ASSERT_EQ(select.status, 0) << select.error;
          makePdf("two.ps", "two.pdf");
          EXPECT_EQ(pdfInfo("two.pdf", "Pages"), "1");
          std::string two = pdfPageText("two.pdf", 1);
          EXPECT_NE(two.find("sheet 2"), std::string::npos) << two;
          EXPECT_EQ(two.find("sheet 1"), std::string::npos) << two;
          EXPECT_EQ(two.find("sheet 3"), std::string::npos) << two;
        }
      }
    }
  }
}

TEST_F(Render, StructuredLinesStayShortAndShowTheSame) {
  // Body lines that the document writes longer than 255 characters: 499 letters, tabs, string
  // delimiters that are escaped, Greek and Cyrillic shown by the fonts of the prolog with -EU; a
  // name that makes the title comment long.
  std::string text = std::string(1200, 'x') + "\n";
  text += std::string(300, '\t') + "t\n" + std::string(300, '(') + "\n";
  for (int i = 0; i < 100; ++i) text += "a(b)c\\";
  text += "\n\f";
  for (int i = 0; i < 200; ++i)
    text += testing::utf8(0x3B1 + i % 24) + testing::utf8(0x430 + i % 32);
  text += "\n%%Page: 1 1 " + std::string(250, '%') + "\n";
  std::string name = std::string(230, 'n') + ".txt";
  dir_.write(name, text);
  for (const char* flags : {"", "-EU", "-C", "-N", "-C -N -EU", "-EU -T16 -I2"}) {
    SCOPED_TRACE(flags);
    std::string script = std::string("$KAV -Dplain.ps ") + flags + " " + name +
                         " && $KAV -S -Dstructured.ps " + flags + " " + name;
    ASSERT_EQ(testing::runShell(script).status, 0);
    std::string structured = dir_.read("structured.ps");
    // No line longer than 255 characters, none taken for a comment, the folded lines whole.
    EXPECT_EQ(fuzz::documentProblems(structured), "");
    // Lines laid out by -C are narrower than their page image.
    if (std::string_view(flags).find("-C") == std::string_view::npos) {
      EXPECT_NE(structured.find("\\\r\n"), std::string::npos);
    }
    EXPECT_NE(structured.find("\r\n%%+ "), std::string::npos);
    // The same text, clipped parts too, and the same pixels.
    EXPECT_TRUE(shownText("structured.ps") == shownText("plain.ps"));
    std::vector<std::string> plain = pagePixels(dir_, "plain.ps");
    ASSERT_GE(plain.size(), 1u);
    std::vector<std::string> pages = pagePixels(dir_, "structured.ps");
    ASSERT_EQ(pages.size(), plain.size());
    for (size_t page = 0; page < plain.size(); ++page) {
      EXPECT_TRUE(pages[page] == plain[page]) << "page " << page + 1;
    }
  }
}

}  // namespace
}  // namespace kav
