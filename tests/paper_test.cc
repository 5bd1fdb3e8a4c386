// The -P and -S flags: every paper of the table, sizes in inches and millimetres, the system's
// paper, bad arguments, the switch, and their lines in the option summary.

#include "settings/paper.h"

#include <gtest/gtest.h>

#include "settings/flags.h"
#include "settings/print_settings.h"
#include "settings/screens.h"
#include "tests/settings_fields.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::checkFlagCases;
using testing::FlagCase;

// Checks the -P and -S flags as tables of flag strings, each with the settings, console text and
// success expected after parsing. Most tests hand their tables to checkFlagCases; the last
// compares whole option summaries built by summaryAfter. The system paper test also points the
// global systemPaperFile at its own files, so it has to put the old path back.
std::string illegal(const std::string& argument) {
  return "\aIllegal -P option (" + argument + ") - Must be a paper name or WIDTHxHEIGHT\n";
}

// The default and -PLETTER give the same 8.5 by 11 sheet, so only paperGiven tells them apart.
// Metric papers are held in inches: A4 is 210 / 25.4 = 8.26772 wide.
TEST(PaperFlag, NamesOfTheTableInEitherCase) {
  checkFlagCases({
      {"", {"paperGiven=0", "paperWidth=8.5", "paperHeight=11"}, "", true},
      {"-PLETTER",
       {"paperGiven=1", "paperName=Letter", "paperWidth=8.5", "paperHeight=11"},
       "",
       true},
      {"-pletter", {"paperName=Letter"}, "", true},
      {"-PLegal", {"paperName=Legal", "paperWidth=8.5", "paperHeight=14"}, "", true},
      {"-Ptabloid", {"paperName=Tabloid", "paperWidth=11", "paperHeight=17"}, "", true},
      {"-PExecutive", {"paperName=Executive", "paperWidth=7.25", "paperHeight=10.5"}, "", true},
      {"-PA3", {"paperName=A3", "paperWidth=11.6929", "paperHeight=16.5354"}, "", true},
      {"-Pa4", {"paperName=A4", "paperWidth=8.26772", "paperHeight=11.6929"}, "", true},
      {"-PA5", {"paperName=A5", "paperWidth=5.82677", "paperHeight=8.26772"}, "", true},
      {"-Pb4", {"paperName=B4", "paperWidth=9.84252", "paperHeight=13.8976"}, "", true},
      {"-PB5", {"paperName=B5", "paperWidth=6.92913", "paperHeight=9.84252"}, "", true},
      // A later flag overrides an earlier one.
      {"-PA4 -PLEGAL", {"paperName=Legal", "paperHeight=14"}, "", true},
  });
}

// A size given in numbers leaves paperName empty. The upper limit of 200 inches is inclusive and
// applies after conversion: 5080mm / 25.4 is exactly 200.
TEST(PaperFlag, SizesInInchesAndMillimetres) {
  checkFlagCases({
      {"-P8.27x11.69",
       {"paperGiven=1", "paperName=", "paperWidth=8.27", "paperHeight=11.69"},
       "",
       true},
      {"-P210x297mm", {"paperName=", "paperWidth=8.26772", "paperHeight=11.6929"}, "", true},
      {"-P210X297MM", {"paperWidth=8.26772", "paperHeight=11.6929"}, "", true},
      {"-P11x8.5", {"paperWidth=11", "paperHeight=8.5"}, "", true},
      {"-P.5x4.", {"paperWidth=0.5", "paperHeight=4"}, "", true},
      {"-P200x200", {"paperWidth=200", "paperHeight=200"}, "", true},
      {"-P5080x1mm", {"paperWidth=200", "paperHeight=0.0393701"}, "", true},
      {"-P0.001x0.001", {"paperWidth=0.001"}, "", true},
  });
}

// Parsing stops at the bad flag: the A4 set before it stays, and the -PLEGAL after it is never
// applied. 5081mm fails because it is just over 200 inches, while 1e1x11 fails for its exponent,
// as 10 by 11 would be in range.
TEST(PaperFlag, BadArgumentsFailAndChangeNothing) {
  std::vector<FlagCase> cases;
  for (const char* argument :
       {"",         "A6",      "letterx",   "SYSTEMS",    "0x11",       "8.5x0",       "0x0mm",
        "-8.5x11",  "8.5x-11", "+8.5x11",   "200.001x11", "8.5x5081mm", "1e308x1e308", "1e1x11",
        "nanxnan",  "infx11",  "8.5",       "8.5x",       "x11",        "8.5x11x2",    "8.5x11in",
        "8.5x11cm", "8.5x11m", "8.5x11mmm", "8..5x11",    "8.5.0x11",   ".x11",        "0x8.5x11",
        "8,5x11",   "\"A4\""}) {
    cases.push_back({std::string("-PA4 -P") + argument + " -PLEGAL",
                     {"paperName=A4", "paperWidth=8.26772"},
                     illegal(argument),
                     false});
  }
  checkFlagCases(cases);
}

TEST(PaperFlag, SystemPaperFromTheEnvironmentOrTheFile) {
  testing::TempDir dir;
  // The first line that is neither blank nor a comment decides, with its surrounding spaces
  // dropped, so this file means A5 and its last line is ignored.
  dir.write("papersize", "# the system's paper\n\n  a5 \nletter\n");
  dir.write("empty", "");
  dir.write("comments", "# a4\n");
  dir.write("unknown", "halfletter\n");
  std::string saved = systemPaperFile;
  // A non-empty PAPERSIZE wins over the file even when it names no known paper: a4dutch gives
  // Letter, not the file's A5. Its value is not trimmed, so "a4 " is unknown too.
  struct Case {
    std::string file;
    std::vector<std::string> environment;
    std::string name;
  } cases[] = {
      {"papersize", {}, "A5"},
      {"papersize", {"PAPERSIZE=a4"}, "A4"},
      {"papersize", {"PAPERSIZEX=a4", "XPAPERSIZE=a4"}, "A5"},
      {"papersize", {"PAPERSIZE="}, "A5"},  // an empty variable names no paper
      {"papersize", {"PAPERSIZE=Legal"}, "Legal"},
      {"papersize", {"PAPERSIZE=a4dutch"}, "Letter"},
      {"papersize", {"PAPERSIZE=a4 "}, "Letter"},
      {"missing", {}, "Letter"},
      {"empty", {}, "Letter"},
      {"comments", {}, "Letter"},
      {"unknown", {}, "Letter"},
      {".", {}, "Letter"},  // a directory
  };
  for (const Case& c : cases) {
    systemPaperFile = dir.path() + "/" + c.file;
    checkFlagCases({{"-PSYSTEM", {"paperGiven=1", "paperName=" + c.name}, "", true, c.environment},
                    {"-Psystem", {"paperName=" + c.name}, "", true, c.environment}});
  }
  systemPaperFile = saved;
}

// Only a minus right after the S switches it off, whatever follows it, and the last flag wins.
TEST(StructuredFlag, OnOffAndAnythingElseOn) {
  checkFlagCases({
      {"", {"structured=0"}, "", true},
      {"-S", {"structured=1"}, "", true},
      {"-s", {"structured=1"}, "", true},
      {"-Sx", {"structured=1"}, "", true},
      {"-S -S-", {"structured=0"}, "", true},
      {"-S- -S", {"structured=1"}, "", true},
      {"-S--", {"structured=0"}, "", true},
  });
}

// Starts from the defaults so that no flags carry over from an earlier call. The check is an
// EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
std::string summaryAfter(const std::string& flags) {
  setDefaults();
  testing::CapturedConsole console;
  EXPECT_TRUE(applyFlagString(flags));
  printSummary();
  return console.output;
}

TEST(PrintSummary, PaperAndStructureLinesBeforeTheClosingLine) {
  const std::string closing =
      "----------------------------------------------------------------------\n";
  std::string plain = summaryAfter("");
  // Without this, a shorter summary would make the subtraction below wrap around and substr would
  // keep the whole text.
  ASSERT_GT(plain.size(), closing.size());
  std::string before = plain.substr(0, plain.size() - closing.size());
  // The paper line depends on the flag being given, not on the size: LETTER is listed though it
  // equals the default. Millimetre sizes are shown in inches.
  struct Case {
    const char* flags;
    const char* lines;
  } cases[] = {
      {"-S- -PA4 -PLETTER -S",
       "\tP\tPaper size               = LETTER\n"
       "\tS\tStructured (DSC)         = T\n"},
      {"-pb5", "\tP\tPaper size               = B5\n"},
      {"-P8.27x11.69", "\tP\tPaper size               = 8.27x11.69 in\n"},
      {"-P210x297mm", "\tP\tPaper size               = 8.26772x11.6929 in\n"},
      {"-Sy", "\tS\tStructured (DSC)         = T\n"},
      {"-S -S-", ""},
  };
  for (const Case& c : cases) {
    // Comparing the whole text also proves that the flags alter no other line of the summary.
    EXPECT_EQ(summaryAfter(c.flags), before + c.lines + closing) << c.flags;
  }
}

}  // namespace
}  // namespace kav
