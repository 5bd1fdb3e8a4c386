// The flag interpreter against flag strings and environments: the settings each leaves, the
// messages it writes, and whether it fails.

#include "settings/flags.h"

#include <gtest/gtest.h>

#include "settings/flag_text.h"
#include "settings/print_settings.h"
#include "tests/settings_fields.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::checkFlagCases;

// The cases show that numbers are read up to the first character that is not a digit and then held
// within 1 to 32767. "-W80x" gives 80, "-W0x20" reads 0 and is raised to 1, and a quote stops the
// reading at once, so -W" 5" also gives 1. A word without a dash, such as "junk", is skipped
// without a message.
TEST(ApplyFlagString, BlanksTokensAndCounts) {
  // A case holds the flag string, the settings to compare as name=value, the exact messages, the
  // expected return value and, where needed, the environment. Settings left out of a case are not
  // compared.
  checkFlagCases({
      {"", {"lineWidth=80", "pageLength=66", "widthGiven=0", "lengthGiven=0"}, "", true},
      {" \t\n\v\f\r ", {"lineWidth=80", "tabInterval=8"}, "", true},
      {"-W100 junk -L50",
       {"lineWidth=100", "pageLength=50", "lengthGiven=1", "widthGiven=0"},
       "Flag -L overrides flag -W\n",
       true},
      {"-W", {"lineWidth=1", "widthGiven=1"}, "", true},
      {"-T0", {"tabInterval=1"}, "", true},
      {"-t12", {"tabInterval=12"}, "", true},
      {"-L-5", {"pageLength=1", "lengthGiven=1"}, "", true},
      {"-W80x", {"lineWidth=80"}, "", true},
      {"-W+7", {"lineWidth=7"}, "", true},
      {"-W99999999", {"lineWidth=32767"}, "", true},
      {"-L123456789012345678901234567890", {"pageLength=32767"}, "", true},
      {"-W0x20", {"lineWidth=1"}, "", true},
      {"-W\" 5\"", {"lineWidth=1"}, "", true},
      {"-w132\t-m1.0", {"lineWidth=132", "topMargin=1", "imageMargin=0.25"}, "", true},
  });
}

// The later of -W and -L wins: it clears the other's given mark but leaves the other's value, and
// repeating the same flag is silent. Landscape widens the line to 132 only while neither was
// given, so "-L60 -OL" stays at 80. A bad -O value ends the string: "-W5 -Ox -W9" keeps 5, set
// before the failure.
TEST(ApplyFlagString, WidthLengthAndOrientation) {
  checkFlagCases({
      {"-W80 -L60",
       {"lengthGiven=1", "widthGiven=0", "pageLength=60"},
       "Flag -L overrides flag -W\n",
       true},
      {"-L60 -W80",
       {"lengthGiven=0", "widthGiven=1", "lineWidth=80"},
       "Flag -W overrides flag -L\n",
       true},
      {"-W80 -W90", {"lineWidth=90", "widthGiven=1"}, "", true},
      {"-L50 -L40", {"pageLength=40"}, "", true},
      {"-OL", {"orientation=L", "lineWidth=132"}, "", true},
      {"-W100 -OL", {"orientation=L", "lineWidth=100"}, "", true},
      {"-L60 -OL", {"orientation=L", "lineWidth=80"}, "", true},
      {"-OL -W100", {"lineWidth=100"}, "", true},
      {"-OL -Op", {"orientation=P", "lineWidth=80"}, "", true},
      {"-Ox", {"orientation=P"}, "\aIllegal -O option (x) - Must be P or L\n", false},
      {"-O", {}, "\aIllegal -O option () - Must be P or L\n", false},
      {"-W5 -Ox -W9", {"lineWidth=5"}, "\aIllegal -O option (x) - Must be P or L\n", false},
  });
}

// Two kinds of bad input are kept apart here. A wrong -B value fails the string, while an unknown
// font or flag is reported and skipped with success, so "-Z9 -W70" still sets 70. Quotes hold
// blanks inside a token, which is why -"a b" is reported as one flag. A second -? turns the
// summary off again.
TEST(ApplyFlagString, BorderFontSummaryAndUnknownFlags) {
  checkFlagCases({
      {"-bs", {"borderMode=S"}, "", true},
      {"-BNone", {"borderMode=N"}, "", true},
      {"-Bp", {"borderMode=P"}, "", true},
      {"-Bq", {"borderMode=P"}, "\aIllegal -B option (q) - Must be N, P or S\n", false},
      {"-B", {}, "\aIllegal -B option () - Must be N, P or S\n", false},
      {"-FH", {"fontName=Helvetica"}, "", true},
      {"-Fh", {"fontName=Helvetica"}, "", true},
      {"-FHelvetica", {"fontName=Helvetica"}, "", true},
      {"-FTimes", {"fontName=Times-Roman"}, "", true},
      {"-FT -Fc", {"fontName=Courier"}, "", true},
      {"-FT -Fz", {"fontName=Times-Roman"}, "\aInvalid font \"z\" ignored\n", true},
      {"-?", {"showSummary=1"}, "", true},
      {"-?x", {"showSummary=1"}, "", true},
      {"-? -?", {"showSummary=0"}, "", true},
      {"-Z9 -W70", {"lineWidth=70"}, "\aInvalid flag \"-Z9\" ignored\n", true},
      {"-", {}, "\aInvalid flag \"-\" ignored\n", true},
      {"-\"a b\" -W3", {"lineWidth=3"}, "\aInvalid flag \"-\"a b\"\" ignored\n", true},
  });
}

// After the illegal -Ex the earlier U stays and -W7 is never reached. The last case sets the
// encoding through the environment entry that -XU names.
TEST(ApplyFlagString, TextEncoding) {
  checkFlagCases({
      {"", {"textEncoding=N"}, "", true},
      {"-EU", {"textEncoding=U"}, "", true},
      {"-el", {"textEncoding=L"}, "", true},
      {"-Ew", {"textEncoding=W"}, "", true},
      {"-EUtf8", {"textEncoding=U"}, "", true},
      {"-EU -EN", {"textEncoding=N"}, "", true},
      {"-EU -Ex -W7",
       {"textEncoding=U", "lineWidth=80"},
       "\aIllegal -E option (x) - Must be N, U, L or W\n",
       false},
      {"-E", {"textEncoding=N"}, "\aIllegal -E option () - Must be N, U, L or W\n", false},
      {"-XU", {"textEncoding=U"}, "", true, {"KAV_DEFU=-EU"}},
  });
}

// The grid is the smallest k by k or k by k+1 that holds the count, the larger side going down: 5
// gives 2 by 3, 7 gives 3 by 3, and 32767 gives 181 by 182 because 181 * 181 is only 32761. -IA
// and -ID set one side and make the count the product, at most 32767 * 32767 = 1073676289, which
// fits a signed 32-bit integer. Unlike -W, a bare, negative or non-numeric -I changes nothing.
TEST(ApplyFlagString, ImagesPerSheet) {
  checkFlagCases({
      {"-I1", {"imagesPerSheet=1", "imagesAcross=1", "imagesDown=1"}, "", true},
      {"-I2", {"imagesPerSheet=2", "imagesAcross=1", "imagesDown=2"}, "", true},
      {"-I3", {"imagesPerSheet=3", "imagesAcross=2", "imagesDown=2"}, "", true},
      {"-I4", {"imagesPerSheet=4", "imagesAcross=2", "imagesDown=2"}, "", true},
      {"-I5", {"imagesPerSheet=5", "imagesAcross=2", "imagesDown=3"}, "", true},
      {"-I6", {"imagesPerSheet=6", "imagesAcross=2", "imagesDown=3"}, "", true},
      {"-I7", {"imagesAcross=3", "imagesDown=3"}, "", true},
      {"-I9", {"imagesAcross=3", "imagesDown=3"}, "", true},
      {"-I10", {"imagesAcross=3", "imagesDown=4"}, "", true},
      {"-I12", {"imagesAcross=3", "imagesDown=4"}, "", true},
      {"-I13", {"imagesAcross=4", "imagesDown=4"}, "", true},
      {"-I16", {"imagesPerSheet=16", "imagesAcross=4", "imagesDown=4"}, "", true},
      {"-I0", {"imagesPerSheet=1", "imagesAcross=1", "imagesDown=1"}, "", true},
      {"-I99999999", {"imagesPerSheet=32767", "imagesAcross=181", "imagesDown=182"}, "", true},
      {"-I4 -IA3", {"imagesPerSheet=6", "imagesAcross=3", "imagesDown=2"}, "", true},
      {"-ID3", {"imagesPerSheet=3", "imagesAcross=1", "imagesDown=3"}, "", true},
      {"-ia2 -id0", {"imagesPerSheet=2", "imagesAcross=2", "imagesDown=1"}, "", true},
      {"-IA99999 -ID99999",
       {"imagesPerSheet=1073676289", "imagesAcross=32767", "imagesDown=32767"},
       "",
       true},
      {"-I4 -I", {"imagesPerSheet=4", "imagesAcross=2"}, "", true},
      {"-I4 -Ix", {"imagesPerSheet=4", "imagesDown=2"}, "", true},
      {"-I4 -I-2", {"imagesPerSheet=4", "imagesDown=2"}, "", true},
  });
}

// Stream and name are set independently: a bare -D selects stdout and keeps the name, and a name
// given later does not undo stdout. The quotes in -D"" mark an empty name, so it clears the name
// without selecting stdout.
TEST(ApplyFlagString, Output) {
  checkFlagCases({
      {"-D", {"outputStream=stdout", "outputName=PRN"}, "", true},
      {"-D -Dlist.ps", {"outputStream=stdout", "outputName=list.ps"}, "", true},
      {"-Dlist.ps -D", {"outputStream=stdout", "outputName=list.ps"}, "", true},
      {"-Dlist.ps -Dout.ps", {"outputStream=none", "outputName=out.ps"}, "", true},
      {"-dLPT1:", {"outputName=LPT1:"}, "", true},
      // Every double quote is removed from the name, as from a title.
      {"-D\"my file.ps\"", {"outputName=my file.ps"}, "", true},
      {"-Dmy\" \"dir/\"out\".ps -W7", {"outputName=my dir/out.ps", "lineWidth=7"}, "", true},
      {"-D\"\"", {"outputStream=none", "outputName="}, "", true},
      {"-D\"\" -D", {"outputStream=stdout", "outputName="}, "", true},
  });
}

// When nothing is attached to -HT, the title is the rest of the string after leading blanks, with
// its quotes and trailing blanks kept. Flags in that rest are plain text, so the -W80 here leaves
// the width alone.
TEST(ApplyFlagString, PendingTitleTakesTheRestOfTheString) {
  checkFlagCases({
      {"-HT My Title -W80",
       {"headerTitle=[My Title -W80]", "lineWidth=80", "widthGiven=0", "titlePending=0"},
       "",
       true},
      {"-HT", {"headerTitle=none", "titlePending=1"}, "", true},
      {"-HT   ", {"headerTitle=none", "titlePending=1"}, "", true},
      {"-HTOld -HT \"quoted\"  tail ", {"headerTitle=[\"quoted\"  tail ]"}, "", true},
  });

  // A pending title waits for the next string that is not blank.
  setDefaults();
  // The pending state lives in printSettings between calls, so the defaults must not be restored
  // before the title arrives.
  EXPECT_TRUE(applyFlagString("-W9 -HT"));
  EXPECT_TRUE(applyFlagString("   "));
  EXPECT_TRUE(printSettings.titlePending);
  // This succeeds only because the string is taken as a title; read as flags, -Bx would fail.
  EXPECT_TRUE(applyFlagString("  *.c -Bx"));
  EXPECT_EQ(testing::settingsField("headerTitle"), "[*.c -Bx]");
  EXPECT_FALSE(printSettings.titlePending);
}

// The name after -X is matched in upper case behind KAV_DEF, and an unknown name is ignored
// silently. A failure inside an entry also ends the string that called it, so the width stays 60
// and neither -w65 nor -W70 applies. Using an entry twice in a row is no cycle, as "-xone -xone"
// shows.
TEST(ApplyFlagString, EnvironmentFlagsApplyWhereTheyStand) {
  std::vector<std::string> wide = {"KAV_DEFWIDE=-w132"};
  checkFlagCases({
      {"-X", {"lineWidth=80"}, "", true, wide},
      {"-Xnone", {"lineWidth=80"}, "", true, wide},
      {"-w100 -xwide", {"lineWidth=132"}, "", true, wide},
      {"-xwide -w100", {"lineWidth=100"}, "", true, wide},
      {"-xWiDe", {"lineWidth=132"}, "", true, wide},
      // Only an entry named exactly: KAV_DEFWIDE reaches neither KAV_DEFWIDER nor a value that
      // holds its name; an entry that is there twice is applied twice, in environment order.
      {"-xwide",
       {"lineWidth=132", "pageLength=66", "lengthGiven=0"},
       "",
       true,
       {"KAV_DEFWIDE=-w132", "OTHER=1", "KAV_DEFWIDER=-l50", "NOTE=KAV_DEFWIDE=-l40"}},
      {"-xwide",
       {"lineWidth=80", "pageLength=50", "lengthGiven=0", "widthGiven=1"},
       "Flag -L overrides flag -W\nFlag -W overrides flag -L\n",
       true,
       {"KAV_DEFWIDE=-w132 -l50", "KAV_DEFWIDE=-w80"}},
      // Only the text after the first equals sign is applied.
      {"-xeq", {"lineWidth=7", "outputName=a=b"}, "", true, {"KAV_DEFEQ=-w7 -Da=b"}},
      {"-W50 -Xbad -W70",
       {"lineWidth=60"},
       "\aIllegal -B option (q) - Must be N, P or S\n",
       false,
       {"KAV_DEFBAD=-w60 -Bq -w65"}},
      {"-xone -xone", {"lineWidth=10"}, "", true, {"KAV_DEFONE=-w10"}},
      {"-xa", {"lineWidth=5"}, "", true, {"KAV_DEFA=-xb -xb", "KAV_DEFB=-w5"}},
      {"-xnest", {"lineWidth=3"}, "", true, {"KAV_DEFNEST=-xinner", "KAV_DEFINNER=-w3"}},
  });
}

// A cycle is found when an entry is called while it is still being applied. In the second case A
// sets 1, B sets 2, and the call back to A fails before its -w1 can run again, so the width ends
// at 2 and -w20 is not reached.
TEST(ApplyFlagString, EnvironmentCyclesFail) {
  checkFlagCases({
      {"-xself",
       {},
       "\aEnvironment string KAV_DEFSELF calls itself through -X\n",
       false,
       {"KAV_DEFSELF=-w9 -xself"}},
      {"-xa -w20",
       {"lineWidth=2"},
       "\aEnvironment string KAV_DEFA calls itself through -X\n",
       false,
       {"KAV_DEFA=-w1 -xb", "KAV_DEFB=-w2 -xa"}},
  });
}

TEST(ApplyFlagString, LongInputIsHeldWhole) {
  std::string title(100000, 'x');
  setDefaults();
  // Quotes attached to -HT are removed, unlike those in a pending title.
  EXPECT_TRUE(applyFlagString("-HT\"" + title + "\""));
  EXPECT_EQ(*printSettings.headerTitle, title);

  std::string name = "-D" + std::string(5000, 'n');
  EXPECT_TRUE(applyFlagString(name));
  EXPECT_EQ(printSettings.outputName, name.substr(2));

  std::string many;
  // The widths run from 1 to 200, and the last i, 19999, gives 19999 % 200 + 1 = 200, the value
  // expected below.
  for (int i = 0; i < 20000; ++i) many += "-w" + std::to_string(i % 200 + 1) + " ";
  EXPECT_TRUE(applyFlagString(many));
  EXPECT_EQ(printSettings.lineWidth, 200);
}

TEST(Tokenizer, SkipBlanksAndCopyToken) {
  std::string token;
  EXPECT_EQ(skipBlanks("  \t-w", 0), 3u);
  // With only blanks left, the result is the length of the string, so a caller can tell that no
  // token follows.
  EXPECT_EQ(skipBlanks("   ", 1), 3u);
  // The result is the offset just past the token, counted from the start of the text; the blank
  // inside the quotes does not end it, and the quotes stay in the copy.
  EXPECT_EQ(copyToken(token, "-HT\"a b\" next", 0), 8u);
  EXPECT_EQ(token, "-HT\"a b\"");
  // An unclosed quote makes the token run to the end of the text, and the copy replaces what the
  // string held before.
  EXPECT_EQ(copyToken(token, "x\"unclosed rest", 0), 15u);
  EXPECT_EQ(token, "x\"unclosed rest");
  // Bytes from 128 up are never blanks.
  EXPECT_EQ(copyToken(token,
                      "a\xA0"
                      "b c",
                      0),
            3u);
}

}  // namespace
}  // namespace kav
