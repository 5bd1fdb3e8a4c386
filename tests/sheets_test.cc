// Sheets and page images: slots filled column by column, the moves between them, one showpage
// per sheet with the image origin taken off the operand stack first, and never an empty sheet.

#include "postscript/sheets.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/test_support.h"

namespace kav {
namespace {

using testing::printToMemory;
using testing::splitLines;
using Lines = std::vector<std::string>;

/// The sheet-level outline of a document: "image" for each page image begun, and the sheet
/// set-ups, moves, pops and showpages, in order.
Lines outline(const std::string& document) {
  Lines result;
  for (const std::string& line : splitLines(document)) {
    if (line == "GS currentpoint /PTM exch def /PLM exch def") {
      result.push_back("image");
    } else if (line == "PI PHm" || line == "PageDown" || line == "PageTop PageRight" ||
               line == "pop" || line == "showpage") {
      result.push_back(line);
    }
  }
  return result;
}

std::string pages(int count) {
  std::string text = "page 1\n";
  for (int i = 2; i <= count; ++i) text += "\fpage " + std::to_string(i) + "\n";
  return text;
}

TEST(Sheets, GridFillsColumnByColumn) {
  EXPECT_EQ(outline(printToMemory("-I4", {pages(5)})),
            (Lines{"PI PHm", "image", "PageDown", "image", "PageTop PageRight", "image", "PageDown",
                   "image", "pop", "showpage", "PI PHm", "image", "pop", "showpage"}));
  EXPECT_EQ(outline(printToMemory("-IA3", {pages(3)})),
            (Lines{"PI PHm", "image", "PageTop PageRight", "image", "PageTop PageRight", "image",
                   "pop", "showpage"}));
  EXPECT_EQ(outline(printToMemory("-ID3 -OL", {pages(2)})),  // turned to portrait: one column
            (Lines{"PI PHm", "image", "PageDown", "image", "pop", "showpage"}));
  EXPECT_EQ(outline(printToMemory("", {pages(2)})),
            (Lines{"PI PHm", "image", "pop", "showpage", "PI PHm", "image", "pop", "showpage"}));
}

TEST(Sheets, FilesShareSheetsAndTheLastSheetIsEjectedOnce) {
  // Two one-page files with four images per sheet: slots 1 and 2 of one sheet.
  EXPECT_EQ(outline(printToMemory("-I4", {"a\n", "b\n"})),
            (Lines{"PI PHm", "image", "PageDown", "image", "pop", "showpage"}));
  // A grid filled exactly: one showpage, no further sheet set-up.
  EXPECT_EQ(outline(printToMemory("-I2 -OL", {pages(2)})),
            (Lines{"PI PHm", "image", "PageDown", "image", "pop", "showpage"}));
  // The next file goes into the next free slot, not onto a new sheet.
  EXPECT_EQ(outline(printToMemory("-I2 -OL", {pages(3), "next\n"})),
            (Lines{"PI PHm", "image", "PageDown", "image", "pop", "showpage", "PI PHm", "image",
                   "PageDown", "image", "pop", "showpage"}));
}

TEST(Sheets, FilesThatCannotBeOpenedTakeNoImage) {
  using testing::kMissingFile;
  std::string messages;
  // The last file is missing: the sheet is still ejected, and no empty sheet follows.
  EXPECT_EQ(outline(printToMemory("-I4", {"a\n", kMissingFile}, &messages)),
            (Lines{"PI PHm", "image", "pop", "showpage"}));
  EXPECT_EQ(messages,
            "Printing C:\\DOCS\\F1.TXT\nFile C:\\DOCS\\F2.TXT could not be opened for reading.\n");
  EXPECT_EQ(outline(printToMemory("", {kMissingFile, "a\n", kMissingFile})),
            (Lines{"PI PHm", "image", "pop", "showpage"}));
  // No file at all: the first sheet's set-up ends the document.
  EXPECT_EQ(outline(printToMemory("", {kMissingFile, kMissingFile})), (Lines{"PI PHm"}));
}

/// The structured outline of a document: its page and orientation comments, the saves and
/// restores of sheet state, and the showpages and trailer comments, in order.
Lines structure(const std::string& document) {
  Lines result;
  for (const std::string& line : splitLines(document)) {
    if (line.rfind("%%Page", 0) == 0 || line.rfind("%%Orientation", 0) == 0 ||
        line == "/SheetSave save def" || line == "SheetSave restore" || line == "showpage" ||
        line == "%%Trailer" || line == "%%EOF") {
      result.push_back(line);
    }
  }
  return result;
}

TEST(Sheets, StructuredSheetsArePagesOfTheirOwn) {
  // Five page images, four to a sheet: two pages, each holding its own saved state.
  EXPECT_EQ(
      structure(printToMemory("-S -I4", {pages(5)})),
      (Lines{"%%Pages: (atend)", "%%Orientation: Portrait", "%%Page: 1 1", "/SheetSave save def",
             "SheetSave restore", "showpage", "%%Page: 2 2", "/SheetSave save def",
             "SheetSave restore", "showpage", "%%Trailer", "%%Pages: 2", "%%EOF"}));
  // Turned sheets say so on every page; files share sheets as they do without -S.
  EXPECT_EQ(structure(printToMemory("-S -I2", {pages(3), "next\n"})),
            (Lines{"%%Pages: (atend)", "%%Orientation: Landscape", "%%Page: 1 1",
                   "%%PageOrientation: Landscape", "/SheetSave save def", "SheetSave restore",
                   "showpage", "%%Page: 2 2", "%%PageOrientation: Landscape", "/SheetSave save def",
                   "SheetSave restore", "showpage", "%%Trailer", "%%Pages: 2", "%%EOF"}));
  // -OL -I2 is turned back to portrait: no orientation comment per page.
  EXPECT_EQ(
      structure(printToMemory("-S -OL -I2", {pages(1)})),
      (Lines{"%%Pages: (atend)", "%%Orientation: Portrait", "%%Page: 1 1", "/SheetSave save def",
             "SheetSave restore", "showpage", "%%Trailer", "%%Pages: 1", "%%EOF"}));
}

TEST(Sheets, StructuredSheetsMatchTheHistoricalOnes) {
  // Between their own comments, save and restore, the sheets are those of the plain document.
  for (const char* flags : {"", "-I4 -BS", "-I2 -HT(t)", "-OL -H-", "-I9 -W200"}) {
    SCOPED_TRACE(flags);
    std::vector<std::string> files = {pages(7), "second\n\f\fthird\n"};
    std::string plain = printToMemory(flags, files);
    std::string structured = printToMemory(std::string(flags) + " -S", files);
    Lines kept;
    bool inProlog = false;
    for (const std::string& line : splitLines(structured)) {
      if (line == "%%BeginProlog") inProlog = true;
      if (line == "%%EndSetup") inProlog = false;
      if (line.rfind("%", 0) == 0 || line == "/SheetSave save def" || line == "SheetSave restore" ||
          inProlog) {
        continue;
      }
      kept.push_back(line);
    }
    Lines sheets = splitLines(plain.substr(plain.find("PI PHm\n")));
    EXPECT_EQ(kept, sheets);
  }
}

TEST(Sheets, LineWidthFollowsTheGrid) {
  struct Case {
    const char* flags;
    const char* width;
  } cases[] = {{"", "0.3"},          {"-ID2 -OL", "0.15"}, {"-ID3 -OL", "0.1"}, {"-I3", "0.075"},
               {"-ID5 -OL", "0.06"}, {"-I6", "0.05"},      {"-ID7 -OL", "0.05"}};
  for (const Case& c : cases) {
    std::string document = printToMemory(c.flags, {});
    EXPECT_NE(document.find(std::string("PI PHm\n") + c.width + " setlinewidth\n0 setgray\n"),
              std::string::npos)
        << c.flags;
  }
}

TEST(Sheets, BorderModes) {
  std::string sheetBorder =
      "newpath LM TM moveto\nRM TM lineto RM BM lineto\nLM BM lineto closepath stroke\n"
      "LM TM moveto\n";
  std::string frame =
      "GS currentpoint /PTM exch def /PLM exch def\n/PRM PLM PW add def\n/PBM PTM PH sub def\n"
      "newpath PLM PTM moveto\nPRM PTM lineto PRM PBM lineto\n";

  std::string p = printToMemory("-BP", {"x\n"});
  EXPECT_NE(p.find(frame + "PLM PBM lineto closepath GS stroke GR clip\n"), std::string::npos);
  EXPECT_EQ(p.find(sheetBorder), std::string::npos);

  std::string s = printToMemory("-BS", {"x\n"});
  EXPECT_NE(s.find("0 setgray\n" + sheetBorder + frame + "PLM PBM lineto closepath clip\n"),
            std::string::npos);

  std::string n = printToMemory("-BN", {"x\n"});
  EXPECT_NE(n.find(frame + "PLM PBM lineto closepath clip\n"), std::string::npos);
  EXPECT_EQ(n.find("stroke\n"), std::string::npos);
}

TEST(Sheets, OneAcrossTwoDownOneAndAHalfPages) {
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "\n";
  // The header's text lines and the body lines left out.
  auto withoutTexts = [](const Lines& lines) {
    Lines kept;
    for (const std::string& line : lines) {
      if (line.find("puthl") == std::string::npos && line.find(") putl") == std::string::npos) {
        kept.push_back(line);
      }
    }
    return kept;
  };
  Lines frame = withoutTexts(testing::pageImageLines("F1.TXT", 1, {}));
  Lines expected = {"PI PHm", "0.15 setlinewidth", "0 setgray"};
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.insert(expected.end(), {"currentpoint GR moveto", "PageDown"});
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.insert(expected.end(), {"currentpoint GR moveto", "pop", "showpage"});

  Lines document = splitLines(printToMemory("-OL -I2", {text}));
  Lines afterProlog(std::find(document.begin(), document.end(), "PI PHm"), document.end());
  EXPECT_EQ(withoutTexts(afterProlog), expected);
}

TEST(Sheets, PageNumbersRestartPerFileAndCountPast32767) {
  std::vector<testing::PageImage> images =
      testing::pageImages(printToMemory("-I4", {pages(3), pages(2)}));
  ASSERT_EQ(images.size(), 5u);
  EXPECT_EQ(images[2].pageNumber, 3);
  EXPECT_EQ(images[3].pageNumber, 1);
  EXPECT_EQ(images[4].pageNumber, 2);

  std::string many;
  for (int i = 0; i < 40000; ++i) many += "a\f";
  std::string document = printToMemory("-I16", {many});
  EXPECT_NE(document.find("(Page 40000) puthl\n"), std::string::npos);
  EXPECT_EQ(document.find("(Page 40001) puthl\n"), std::string::npos);
  EXPECT_EQ(document.find("(Page -"), std::string::npos);
}

}  // namespace
}  // namespace kav
