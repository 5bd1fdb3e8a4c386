// The page header: its lines for each combination of switches, escaping, fill and text grays.

#include "postscript/header.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace kav {
namespace {

using testing::printToMemory;
using testing::splitLines;
using Lines = std::vector<std::string>;

/// The lines of the first page image's header: from after its frame up to and including the
/// move to the first body line.
Lines firstHeader(const std::string& flags, const std::string& fileName = "F1.TXT") {
  // Prints one file holding a single line, so the flags alone decide what varies in the result.
  Lines lines = splitLines(printToMemory(flags, {"body\n"}));
  Lines header;
  bool inside = false;
  for (const std::string& line : lines) {
    // Testing `inside` before it is set keeps the clip line itself out, while the break after the
    // push keeps the closing move in. Without the break, the rest of the document after the header
    // would be collected too.
    if (inside) header.push_back(line);
    if (line.find(" clip") != std::string::npos) inside = true;
    if (line == "PLM PTM moveto 0 PHB neg rmoveto SetF LnDn") break;
  }
  for (std::string& line : header) {
    // Swaps the name in the collected lines only; the document was printed as F1.TXT. With the
    // default argument the replacement changes nothing.
    size_t at = line.find("F1.TXT");
    if (at != std::string::npos) line.replace(at, 6, fileName);
  }
  return header;
}

// With no flags there is no title group and no fill line; the third puthl prints a single blank.
TEST(DrawHeader, Defaults) {
  EXPECT_EQ(firstHeader("", "MAIN.C"),
            (Lines{"GS", "PLM PTM moveto SetHF 0 setgray HLnDn", "(File : MAIN.C) puthl",
                   "(Page 1) puthl", "( ) puthl", "GR", "HB",
                   "PLM PTM moveto 0 PHB neg rmoveto SetF LnDn"}));
}

// Compares whole headers, so a missing, extra or reordered line fails. A part switched off still
// prints as "( ) puthl", which keeps three puthl lines in each header that is drawn. The -HG rows
// pin the edges: 0.99 fills and keeps black text, 0.995 draws no fill, and 0.2 turns the text to
// gray 1. Backslashes are doubled twice, once for C++ and once for PostScript: the literal
// C:\\\\DOCS stands for C:\\DOCS in the document, which prints as C:\DOCS.
TEST(DrawHeader, Variants) {
  struct Case {
    const char* flags;
    Lines header;
  } cases[] = {
      {"-HP",
       {"GS", "PLM PTM moveto SetHF 0 setgray HLnDn", "(File : C:\\\\DOCS\\\\F1.TXT) puthl",
        "(Page 1) puthl", "( ) puthl", "GR", "HB", "PLM PTM moveto 0 PHB neg rmoveto SetF LnDn"}},
      {"-HT\"Q1 (draft)\" -HB",
       {"GS", "PLM PTM moveto SetHF 0 setgray HLnDn", "GS PRM tox", "(Q1 \\(draft\\)) putright GR",
        "(File : F1.TXT) puthl", "(Page 1) puthl", "( ) puthl", "GR",
        "PLM PTM moveto 0 PHB neg rmoveto SetF LnDn"}},
      {"-HG0.99",
       {"GS", "0.99 setgray HF", "PLM PTM moveto SetHF 0 setgray HLnDn", "(File : F1.TXT) puthl",
        "(Page 1) puthl", "( ) puthl", "GR", "HB", "PLM PTM moveto 0 PHB neg rmoveto SetF LnDn"}},
      {"-HG0.995",
       {"GS", "PLM PTM moveto SetHF 0 setgray HLnDn", "(File : F1.TXT) puthl", "(Page 1) puthl",
        "( ) puthl", "GR", "HB", "PLM PTM moveto 0 PHB neg rmoveto SetF LnDn"}},
      {"-HG0.2",
       {"GS", "0.2 setgray HF", "PLM PTM moveto SetHF 1 setgray HLnDn", "(File : F1.TXT) puthl",
        "(Page 1) puthl", "( ) puthl", "GR", "HB", "PLM PTM moveto 0 PHB neg rmoveto SetF LnDn"}},
      {"-HF -HN",
       {"GS", "PLM PTM moveto SetHF 0 setgray HLnDn", "( ) puthl", "( ) puthl", "( ) puthl", "GR",
        "HB", "PLM PTM moveto 0 PHB neg rmoveto SetF LnDn"}},
      {"-HF -HP",  // the path shows only with the file name
       {"GS", "PLM PTM moveto SetHF 0 setgray HLnDn", "( ) puthl", "(Page 1) puthl", "( ) puthl",
        "GR", "HB", "PLM PTM moveto 0 PHB neg rmoveto SetF LnDn"}},
      {"-HF -HTT",  // the title stands even without the file name
       {"GS", "PLM PTM moveto SetHF 0 setgray HLnDn", "GS PRM tox", "(T) putright GR", "( ) puthl",
        "(Page 1) puthl", "( ) puthl", "GR", "HB", "PLM PTM moveto 0 PHB neg rmoveto SetF LnDn"}},
      {"-HT\"\"",
       {"GS", "PLM PTM moveto SetHF 0 setgray HLnDn", "GS PRM tox", "() putright GR",
        "(File : F1.TXT) puthl", "(Page 1) puthl", "( ) puthl", "GR", "HB",
        "PLM PTM moveto 0 PHB neg rmoveto SetF LnDn"}},
      {"-H-", {"PLM PTM moveto 0 PHB neg rmoveto SetF LnDn"}},
  };
  // The flags in the message tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(firstHeader(c.flags), c.header) << c.flags;
}

// Six lines of text are one more than fits, so a body of 5 proves the limit rather than the end of
// the input.
TEST(DrawHeader, HeadersCountThreeLineSlots) {
  // -L5 gives 8 slots: 5 body lines per page image with a header, 5 without (and 5 slots).
  std::string text = "1\n2\n3\n4\n5\n6\n";
  EXPECT_EQ(testing::pageImages(printToMemory("-L5", {text}))[0].body.size(), 5u);
  EXPECT_EQ(testing::pageImages(printToMemory("-L5 -H-", {text}))[0].body.size(), 5u);
  // A header with its name and number both blank still takes its slots: 8 - 3 = 5. Were they given
  // back, all six lines would land on the first page image.
  EXPECT_EQ(testing::pageImages(printToMemory("-L5 -HF -HN", {text}))[0].body.size(), 5u);
}

TEST(DrawHeader, FollowsTheFileAndTheDocument) {
  // Every page image names its own file and number, and a later document with other settings
  // does not take the header of an earlier one.
  auto headerLines = [](const std::string& document) {
    Lines found;
    for (const std::string& line : splitLines(document)) {
      // Drops the blank third part and parts switched off, leaving just the names and page numbers
      // in document order.
      if (line.find(") puthl") != std::string::npos && line != "( ) puthl") found.push_back(line);
    }
    return found;
  };
  // Nine form feeds make ten page images; those with nothing between two feeds carry a header as
  // well. The count goes on to two digits, then starts again at 1 for F2.TXT.
  EXPECT_EQ(
      headerLines(printToMemory("", {"a\fb\f\f\f\f\f\f\f\fc\n", "d\n"})),
      (Lines{"(File : F1.TXT) puthl", "(Page 1) puthl", "(File : F1.TXT) puthl", "(Page 2) puthl",
             "(File : F1.TXT) puthl", "(Page 3) puthl", "(File : F1.TXT) puthl", "(Page 4) puthl",
             "(File : F1.TXT) puthl", "(Page 5) puthl", "(File : F1.TXT) puthl", "(Page 6) puthl",
             "(File : F1.TXT) puthl", "(Page 7) puthl", "(File : F1.TXT) puthl", "(Page 8) puthl",
             "(File : F1.TXT) puthl", "(Page 9) puthl", "(File : F1.TXT) puthl", "(Page 10) puthl",
             "(File : F2.TXT) puthl", "(Page 1) puthl"}));
  // Without numbers the file name still repeats on both page images; the next check is the
  // reverse, numbers without names.
  EXPECT_EQ(headerLines(printToMemory("-HN", {"a\fb\n"})),
            (Lines{"(File : F1.TXT) puthl", "(File : F1.TXT) puthl"}));
  EXPECT_EQ(headerLines(printToMemory("-HF", {"a\fb\n"})),
            (Lines{"(Page 1) puthl", "(Page 2) puthl"}));
}

TEST(EmitHeaderLine, CutsAtTheLineFeedAndEscapes) {
  testing::MemoryDocument document;
  // The input is a(b)\c, a line feed, then "rest". The line feed and what follows are dropped, and
  // both parentheses and the backslash gain a backslash.
  emitHeaderLine(document.writer(), "a(b)\\c\nrest");
  EXPECT_EQ(document.text(), "(a\\(b\\)\\\\c) puthl\n");
}

}  // namespace
}  // namespace kav
