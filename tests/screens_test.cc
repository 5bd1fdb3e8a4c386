// The console screens: the banner, the option summary and the usage lines.

#include "settings/screens.h"

#include <gtest/gtest.h>

#include <cstring>

#include "settings/flags.h"
#include "settings/print_settings.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::CapturedConsole;

/// The summary after `flags`, on whichever console stream it goes to.
std::string summaryAfter(const std::string& flags) {
  // The flags act on settings shared by the whole program, so each summary has to start from the
  // defaults or a flag from an earlier case would still show.
  setDefaults();
  CapturedConsole console;
  EXPECT_TRUE(applyFlagString(flags));
  console.error.clear();  // the flags' own warnings
  printSummary();
  // After a bare -D the summary is on the error stream, otherwise on the standard output. Joining
  // the two lets one comparison serve both. Text the flags themselves put on the standard output
  // is not cleared, so it would fail the comparison.
  return console.output + console.error;
}

// The whole summary with no flag given, spelled out so that a change of one blank fails. Each row
// opens with a tab, its flag letters and another tab, which is the key defaultSummaryWith searches
// for.
std::string defaultSummary() {
  return "--------------------KAV Option Summary--------------------------------\n"
         "\tD\tOutput Device (or file)  = PRN\n"
         "\tH-\tHeader enabled?          = T\n"
         "\tHT\t  \"    title string      = (no title)\n"
         "\tHF\t  \"    print file name   = T\n"
         "\tHP\t  \"    print path name   = F\n"
         "\tHN\t  \"    print page #'s    = T\n"
         "\tHB\t  \"    border line       = T\n"
         "\tMT\tMargin Top    (inches)   = 0.5\n"
         "\tMB\t  \"    Bottom            = 0.5\n"
         "\tML\t  \"    Left              = 0.5\n"
         "\tMR\t  \"    Right             = 0.5\n"
         "\tMI\t  \"    page Images       = 0.25\n"
         "\tL\tLines per page           = 66\n"
         "\tT\tTab stops interval       = 8\n"
         "\tF\tFont name                = Courier\n"
         "\tO\tOrientation (P or L)     = P\n"
         "\tI\tPage images per sheet    = 1\n"
         "\tIA\t     images across       = 1\n"
         "\tID\t     images down         = 1\n"
         "\tB\tPage border (N,P or S)   = P\n"
         "----------------------------------------------------------------------\n";
}

/// The default summary with the line that begins with `start` replaced by `line`.
std::string defaultSummaryWith(const std::string& start, const std::string& line) {
  std::string text = defaultSummary();
  // The first match counts, so the key needs its leading tab: L and a tab alone would hit the ML
  // row, which comes before the L row. A key that is not in the text makes replace throw
  // std::out_of_range.
  size_t at = text.find(start);
  // The replaced stretch stops before the newline, so the new line is passed without one.
  return text.replace(at, text.find('\n', at) - at, line);
}

// Each case changes one row and compares the whole text, which also shows that the other rows stay
// as they were. The L row turns into a W row after -W100, and a later -L60 turns it back. Numbers
// keep six significant digits: 0.1234567 shows as 0.123457 and 1234567 as 1.23457e+06. An empty
// title given with -HT shows as nothing, unlike the "(no title)" of the defaults.
TEST(PrintSummary, DefaultsAndChanges) {
  EXPECT_EQ(summaryAfter(""), defaultSummary());
  struct Case {
    const char* flags;
    const char* start;
    const char* line;
  } cases[] = {
      {"-W100", "\tL\t", "\tW\tCharacters per line      = 100"},
      {"-W100 -L60", "\tL\t", "\tL\tLines per page           = 60"},
      {"-mt1.5", "\tMT\t", "\tMT\tMargin Top    (inches)   = 1.5"},
      {"-mb0.1234567", "\tMB\t", "\tMB\t  \"    Bottom            = 0.123457"},
      {"-ml0.00001", "\tML\t", "\tML\t  \"    Left              = 1e-05"},
      {"-mr1234567", "\tMR\t", "\tMR\t  \"    Right             = 1.23457e+06"},
      {"-HT\"\"", "\tHT\t", "\tHT\t  \"    title string      = "},
      {"-HTReport", "\tHT\t", "\tHT\t  \"    title string      = Report"},
      {"-D", "\tD\t", "\tD\tOutput Device (or file)  = (standard output)"},
      {"-D -Dlist.ps", "\tD\t", "\tD\tOutput Device (or file)  = (standard output)"},
      {"-Dlist.ps", "\tD\t", "\tD\tOutput Device (or file)  = list.ps"},
      // Control characters of a name or a title show in caret notation.
      {"-D\"a\rb\x1b[2J\"", "\tD\t", "\tD\tOutput Device (or file)  = a^Mb^[[2J"},
      {"-HT\"\x01t\tx\x7f\"", "\tHT\t", "\tHT\t  \"    title string      = ^At^Ix^?"},
      {"-H-", "\tH-\t", "\tH-\tHeader enabled?          = F"},
      {"-HP", "\tHP\t", "\tHP\t  \"    print path name   = T"},
      {"-OL", "\tO\t", "\tO\tOrientation (P or L)     = L"},
      {"-FT", "\tF\t", "\tF\tFont name                = Times-Roman"},
      {"-bn", "\tB\t", "\tB\tPage border (N,P or S)   = N"},
      {"-T4", "\tT\t", "\tT\tTab stops interval       = 4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summaryAfter(c.flags), defaultSummaryWith(c.start, c.line)) << c.flags;
  }
  // The encoding line follows the existing lines, only when it is not N.
  std::string closing = "----------------------------------------------------------------------\n";
  struct Encoding {
    const char* flags;
    const char* name;
  } encodings[] = {{"-EU", "UTF-8"}, {"-EL", "ISO-8859-1"}, {"-EW", "Windows-1252"}};
  for (const Encoding& e : encodings) {
    std::string expected = defaultSummary();
    // Only the length of the closing rule is used, to find the place just before it. It must
    // therefore stay as long as the last line of defaultSummary, newline included.
    expected.insert(expected.size() - closing.size(),
                    std::string("\tE\tText encoding            = ") + e.name + "\n");
    EXPECT_EQ(summaryAfter(e.flags), expected) << e.flags;
  }
  // A later -EN takes the encoding back, and its row disappears.
  EXPECT_EQ(summaryAfter("-EU -EN"), defaultSummary());
  std::string fourMargins = summaryAfter("-m1");
  // The newline at the end of each fragment keeps "= 1" from matching a longer value such as 1.5.
  for (const char* line : {"(inches)   = 1\n", "Bottom            = 1\n", "Left              = 1\n",
                           "Right             = 1\n"}) {
    EXPECT_NE(fourMargins.find(line), std::string::npos) << line;
  }
  // The gap between page images is not one of the margins that -m sets.
  EXPECT_NE(fourMargins.find("page Images       = 0.25\n"), std::string::npos);
  std::string grid = summaryAfter("-I3");
  EXPECT_NE(grid.find("\tI\tPage images per sheet    = 3\n\tIA\t     images across       = "
                      "2\n\tID\t     images down         = 2\n"),
            std::string::npos);
}

// A bare -D wins over a named file in either order. The document then has the standard output to
// itself, and the summary must not mix with it.
TEST(PrintSummary, BesideADocumentOnTheStandardOutputOnTheErrorStream) {
  for (const char* flags : {"-D", "-Dlist.ps -D", "-D -Dlist.ps"}) {
    setDefaults();
    CapturedConsole console;
    EXPECT_TRUE(applyFlagString(flags));
    printSummary();
    EXPECT_EQ(console.output, "") << flags;
    // The error stream is not cleared here, so the summary's opening dashes must be the first
    // thing on it: a warning from the flags would fail this.
    EXPECT_EQ(console.error.substr(0, 20), "--------------------") << flags;
  }
  setDefaults();
  CapturedConsole console;
  EXPECT_TRUE(applyFlagString("-Dlist.ps"));
  printSummary();
  EXPECT_EQ(console.error, "");
  EXPECT_EQ(console.output.substr(0, 20), "--------------------");
}

TEST(Banner, NamesTheCompiler) {
  std::string banner = bannerText();
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(banner.rfind(" KAV -- Print to PostScript (v1.4),  Compiled with ", 0), 0u);
  EXPECT_TRUE(banner.ends_with(" on 6/14/1990\n"));
#if defined(__clang__)
  // Clang defines __GNUC__ too, so it has to be asked for first. The full stop after the major
  // number keeps 1 from matching 17. The macros are those of this test's compiler, so the banner
  // must be built with the same one.
  EXPECT_NE(banner.find("Compiled with Clang " + std::to_string(__clang_major__) + "."),
            std::string::npos);
#else
  EXPECT_NE(banner.find("Compiled with GCC " + std::to_string(__GNUC__) + "."), std::string::npos);
#endif
}

TEST(UsageLines, WidthsAndTrailingBlanks) {
  EXPECT_STREQ(usageLines[0],
               " ____________________________________________________________________________");
  // These lines end in a blank that an editor set to strip trailing blanks would remove.
  for (int i : {1, 13, 22, 24}) EXPECT_EQ(usageLines[i][std::strlen(usageLines[i]) - 1], ' ') << i;
  EXPECT_EQ(std::strlen(usageLines[11]), 76u);
  for (int i = 13; i <= 35; ++i) EXPECT_EQ(std::strlen(usageLines[i]), 76u) << i;
  EXPECT_STREQ(usageLines[71], usageLines[0]);
}

TEST(HelpText, TellsTheDefaultWidthAndTheDefaultsFilesAsKavRuns) {
  std::vector<std::string> lines = testing::splitLines(helpText());
  constexpr size_t kExtensions = kExtensionLineCount;
  // The banner, the 72 usage lines, the extension lines, ten lines of examples and five on the
  // defaults files. Being an ASSERT, it stops the test before an index below can run past the end.
  ASSERT_EQ(lines.size(), 1u + 72 + kExtensions + 10 + 5);
  EXPECT_EQ(lines[0] + "\n", bannerText());
  // The usage screen's own text says 80 characters; the page length decides, with 66 lines.
  EXPECT_STREQ(usageLines[40],
               "                 (the default), 80 characters per line (the default), and");
  EXPECT_EQ(lines[1 + 40], "                 (the default), 66 lines per page (the default), and");
  EXPECT_STREQ(usageLines[59], "                 1) Default values");
  EXPECT_EQ(lines[1 + 59], "                 1) Default values, then the defaults files (below)");
  for (int i = 0; i < 72; ++i) {
    if (i != 40 && i != 59) {
      EXPECT_EQ(lines[1 + static_cast<size_t>(i)], usageLines[i]) << i;
    }
  }
  for (size_t i = 0; i < kExtensions; ++i) EXPECT_EQ(lines[73 + i], extensionLines[i]);
  // Examples of a named queue and of both sides, after the extension flags.
  const std::vector<std::string> examples = {
      "",
      "  Examples: KAV -jqlaser -jc2 -jd report.txt",
      "                 Will print two copies of \"REPORT.TXT\" on both sides of",
      "                 the sheets, bound on the long edge, on the queue laser.",
      "",
      "            KAV '-jq\"Office B\"' -jt -jomedia=A4 -hd -hm *.txt",
      "                 Will print every \".TXT\" file on the queue \"Office B\",",
      "                 on both sides bound on the short edge, on A4 paper, with",
      "                 each file's date and \"Page n of m\" in its headers.",
      "",
  };
  for (size_t i = 0; i < examples.size(); ++i) EXPECT_EQ(lines[73 + kExtensions + i], examples[i]);
  // Drops the extension lines and nine of the ten example lines, leaving the last, blank one at
  // index 73. The indexes below then no longer depend on the number of extension lines: 78 - 5 is
  // that blank, and 74 to 78 are the five lines on the defaults files.
  lines.erase(lines.begin() + 73, lines.begin() + 73 + static_cast<long>(kExtensions) + 9);
  EXPECT_EQ(lines[78 - 5], "");
  EXPECT_EQ(lines[79 - 5],
            " Defaults files hold flags as KAV_DEF does, one flag string a line; a line");
  EXPECT_EQ(lines[80 - 5], " beginning with # is a comment. The system's come before the user's:");
  EXPECT_EQ(lines[81 - 5], "                 kav/defaults in $XDG_CONFIG_DIRS (/etc/xdg), then in");
  EXPECT_EQ(lines[82 - 5],
            "                 $XDG_CONFIG_HOME (~/.config); on Windows kav\\defaults in");
  EXPECT_EQ(lines[83 - 5], "                 %PROGRAMDATA%, then in %APPDATA%");
  for (const std::string& line : lines) EXPECT_LE(line.size(), 77u) << line;
}

}  // namespace
}  // namespace kav
