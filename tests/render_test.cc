// Documents rendered by Ghostscript: where the interpreter puts the text, clipping, the operand
// stack over many sheets, and bad input that must still give a document it accepts.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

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
