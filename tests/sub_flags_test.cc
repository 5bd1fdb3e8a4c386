// The header and margin sub-flags, applied through the flag interpreter.

#include "settings/sub_flags.h"

#include <gtest/gtest.h>

#include "tests/settings_fields.h"

namespace kav {
namespace {

using testing::checkFlagCases;

// An unknown header letter ends the run with false, so in "-H- -HX -W5" lineWidth stays 80. The
// header is still switched back on, because only "-H-" leaves it off.
TEST(HeaderFlags, SwitchesAndFailures) {
  // The letter after F is not read as a switch of its own: "-HFP" leaves headerShowPath at 0,
  // where "-hp" sets it to 1.
  checkFlagCases({
      {"-H-", {"headerEnabled=0"}, "", true},
      {"-H- -HN", {"headerEnabled=1", "headerShowPageNumber=0"}, "", true},
      {"-H", {"headerEnabled=1"}, "\aInvalid -h option ()\n", false},
      {"-H- -HX -W5", {"headerEnabled=1", "lineWidth=80"}, "\aInvalid -h option (X)\n", false},
      {"-Hx", {}, "\aInvalid -h option (x)\n", false},
      {"-hf -HF", {"headerShowFileName=1"}, "", true},
      {"-HFP", {"headerShowFileName=0", "headerShowPath=0"}, "", true},
      {"-hp", {"headerShowPath=1"}, "", true},
      {"-Hb", {"headerBorder=0"}, "", true},
  });
}

// The gray is clamped to 0..1, and missing or unreadable numbers count as 0. The text gray is
// derived from it to keep contrast: 0.4 gives white text (1), while 0.5 already gives black (0).
TEST(HeaderFlags, GrayLevels) {
  checkFlagCases({
      {"-HG0.8", {"headerGray=0.8", "headerTextGray=0"}, "", true},
      {"-HG0.3", {"headerGray=0.3", "headerTextGray=1"}, "", true},
      {"-HG.5", {"headerGray=0.5", "headerTextGray=0"}, "", true},
      {"-HG2", {"headerGray=1", "headerTextGray=0"}, "", true},
      {"-HG-1", {"headerGray=0", "headerTextGray=1"}, "", true},
      {"-HG", {"headerGray=0", "headerTextGray=1"}, "", true},
      {"-HGx", {"headerGray=0", "headerTextGray=1"}, "", true},
      {"-HG4e-1", {"headerGray=0.4", "headerTextGray=1"}, "", true},
      {"-HG1e999", {"headerGray=1", "headerTextGray=0"}, "", true},
      {"-HG0.3 -HB", {"headerTextGray=1"}, "", true},
  });
}

// Quotes are dropped wherever they stand, so a quoted space joins two words into one title. A bare
// "-HT" keeps the old title and sets titlePending, whereas an empty quoted title replaces it.
// Parentheses and backslashes are stored unescaped.
TEST(HeaderFlags, Titles) {
  checkFlagCases({
      {"-HTReport", {"headerTitle=[Report]", "titlePending=0"}, "", true},
      {"-HT\"Two Words\"", {"headerTitle=[Two Words]"}, "", true},
      {"-HTMonthly\" \"report", {"headerTitle=[Monthly report]"}, "", true},
      {"-HT\"\"", {"headerTitle=[]"}, "", true},
      {"-HTOld -HT", {"headerTitle=[Old]", "titlePending=1"}, "", true},
      {"-ht\"(a) \\b\"", {"headerTitle=[(a) \\b]"}, "", true},
  });
}

// Unlike a bad header option, a bad margin option only warns: "-M-1 -W9" still sets lineWidth to 9
// and yields true.
TEST(MarginFlags, ValuesAndWarnings) {
  // A bare number sets the four page margins but not imageMargin, and must begin with a digit or
  // point. After a letter a sign is accepted, with negatives raised to 0. Reading stops where the
  // decimal number ends, so "1e" gives 1 and "0x10" gives 0.
  checkFlagCases({
      {"-M1",
       {"topMargin=1", "bottomMargin=1", "leftMargin=1", "rightMargin=1", "imageMargin=0.25"},
       "",
       true},
      {"-M.5", {"topMargin=0.5", "rightMargin=0.5"}, "", true},
      {"-M.", {"topMargin=0", "bottomMargin=0", "leftMargin=0", "rightMargin=0"}, "", true},
      {"-mt1.5", {"topMargin=1.5", "bottomMargin=0.5"}, "", true},
      {"-MT-2", {"topMargin=0"}, "", true},
      {"-MT", {"topMargin=0"}, "", true},
      {"-MTx", {"topMargin=0"}, "", true},
      {"-MI0.1", {"imageMargin=0.1", "topMargin=0.5"}, "", true},
      {"-MR20", {"rightMargin=20"}, "", true},
      {"-mb2 -ml3", {"bottomMargin=2", "leftMargin=3"}, "", true},
      {"-MT1.5e+1", {"topMargin=15"}, "", true},
      {"-MT1e", {"topMargin=1"}, "", true},
      {"-MT0x10", {"topMargin=0"}, "", true},
      {"-MTinf -MLnan", {"topMargin=0", "leftMargin=0"}, "", true},
      {"-MT1e999", {"topMargin=inf"}, "", true},
      {"-M", {"topMargin=0.5"}, "\aInvalid -m option ()\n", true},
      {"-M-1 -W9", {"topMargin=0.5", "lineWidth=9"}, "\aInvalid -m option (-)\n", true},
      {"-M+1", {"topMargin=0.5"}, "\aInvalid -m option (+)\n", true},
      {"-MX2", {"topMargin=0.5", "imageMargin=0.25"}, "\aInvalid -m option (X)\n", true},
  });
}

}  // namespace
}  // namespace kav
