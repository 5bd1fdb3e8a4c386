// The page layout against the worked examples: cell sizes, the automatic turn, line slots, font
// sizes to the last digit, and header heights.

#include "postscript/layout.h"

#include <gtest/gtest.h>

#include "settings/flags.h"
#include "settings/print_settings.h"
#include "tests/test_support.h"

namespace kav {
namespace {

void layOut(const std::string& flags) {
  setDefaults();
  testing::CapturedConsole console;
  ASSERT_TRUE(applyFlagString(flags));
  ASSERT_TRUE(finishSettings());
  computeLayout();
}

TEST(ComputeLayout, WorkedExamples) {
  struct Case {
    const char* flags;
    double cellWidth, cellHeight;
    char orientation;
    int across, down, pageLength;
    double fontSize, headerHeight, textHeight;
  } cases[] = {
      {"", 7.5, 10.0, 'P', 1, 1, 69, 10.331467929401636, 0.4304778303917349, 9.569522169608264},
      {"-H-", 7.5, 10.0, 'P', 1, 1, 66, 10.801080108010801, 0.0, 10.0},
      {"-OL", 7.5, 10.0, 'L', 1, 1, 69, 7.7486009470512265, 0.3228583727938011, 7.177141627206199},
      {"-I2", 7.5, 4.875, 'L', 2, 1, 69, 7.7486009470512265, 0.3228583727938011, 7.177141627206199},
      {"-OL -I2", 7.5, 4.875, 'P', 1, 2, 69, 5.036590615583298, 0.20985794231597074,
       4.6651420576840295},
      {"-I4", 3.625, 4.875, 'P', 2, 2, 69, 5.036590615583298, 0.20985794231597074,
       4.6651420576840295},
      {"-I6", 3.625, 3.1666666666666665, 'L', 3, 2, 69, 3.745157124408093, 0.15604821351700388,
       3.468951786482996},
      {"-W80", 7.5, 10.0, 'P', 1, 1, 63, 11.216506266011216, 0.4673544277504673, 9.532645572249532},
      {"-L60", 7.5, 10.0, 'P', 1, 1, 63, 11.315417256011315, 0.47147571900047147,
       9.528524280999529},
      {"-OL -W132", 7.5, 10.0, 'L', 1, 1, 58, 9.06384344728179, 0.3776601436367413,
       7.122339856363259},
      // A square cell keeps the requested orientation.
      {"-MT1.75 -MB1.75", 7.5, 7.5, 'P', 1, 1, 69, 7.7486009470512265, 0.3228583727938011,
       7.177141627206199},
      // Two images across the 8.5-inch side of a landscape page lie one above the other.
      {"-OL -IA2", 3.625, 10.0, 'L', 1, 2, 69, 3.745157124408093, 0.15604821351700388,
       3.468951786482996},
      // Fewer than one line: every body line will begin a page image of its own.
      {"-W1", 7.5, 10.0, 'P', 1, 1, 0, 897.3205012808974, 37.38835422003739, -27.388354220037392},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("flags '") + c.flags + "'");
    layOut(c.flags);
    EXPECT_EQ(pageLayout.cellWidth, c.cellWidth);
    EXPECT_EQ(pageLayout.cellHeight, c.cellHeight);
    EXPECT_EQ(printSettings.orientation, c.orientation);
    EXPECT_EQ(printSettings.imagesAcross, c.across);
    EXPECT_EQ(printSettings.imagesDown, c.down);
    EXPECT_EQ(printSettings.pageLength, c.pageLength);
    EXPECT_EQ(pageLayout.fontSize, c.fontSize);
    EXPECT_EQ(pageLayout.headerFontSize, c.fontSize);
    EXPECT_EQ(pageLayout.headerHeight, c.headerHeight);
    EXPECT_EQ(pageLayout.textHeight, c.textHeight);
  }
}

TEST(ComputeLayout, HeaderLooksDoNotChangeSizes) {
  layOut("");
  PageLayout plain = pageLayout;
  layOut("-HG0.3 -HB -HTTitle -HF -HN -HP");
  EXPECT_EQ(pageLayout.fontSize, plain.fontSize);
  EXPECT_EQ(pageLayout.headerHeight, plain.headerHeight);
  EXPECT_EQ(printSettings.pageLength, 69);
}

TEST(ComputeLayout, ThePaperTakesThePlaceOfLetter) {
  struct Case {
    const char* flags;
    double cellWidth, cellHeight;
    char orientation;
    int across, down;
  } cases[] = {
      {"-PLEGAL", 7.5, 13.0, 'P', 1, 1},
      {"-PLEGAL -I4", 3.625, 6.375, 'P', 2, 2},
      {"-PTABLOID -I2", 10.0, 7.875, 'L', 2, 1},
      {"-PEXECUTIVE", 6.25, 9.5, 'P', 1, 1},
      // A sheet wider than tall turns a requested portrait page, and the other way round.
      {"-P11x8.5", 10.0, 7.5, 'L', 1, 1},
      {"-P11x8.5 -OL", 10.0, 7.5, 'P', 1, 1},
      {"-P5x5", 4.0, 4.0, 'P', 1, 1},
      {"-P254x254mm -I2", 9.0, 4.375, 'L', 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("flags '") + c.flags + "'");
    layOut(c.flags);
    EXPECT_DOUBLE_EQ(pageLayout.cellWidth, c.cellWidth);
    EXPECT_DOUBLE_EQ(pageLayout.cellHeight, c.cellHeight);
    EXPECT_EQ(printSettings.orientation, c.orientation);
    EXPECT_EQ(printSettings.imagesAcross, c.across);
    EXPECT_EQ(printSettings.imagesDown, c.down);
  }
  // A4: 210 x 297 mm less an inch each way; 69 line slots fill its reading height.
  layOut("-PA4");
  EXPECT_DOUBLE_EQ(pageLayout.cellWidth, 210 / 25.4 - 1);
  EXPECT_DOUBLE_EQ(pageLayout.cellHeight, 297 / 25.4 - 1);
  EXPECT_DOUBLE_EQ(pageLayout.fontSize, (297 / 25.4 - 1) * 72 / (69 * 1.01));
}

TEST(WholePoints, TruncatesTheExtendedProduct) {
  EXPECT_EQ(wholePoints(3.1666666666666665), 227);  // just below 228 at extended precision
  EXPECT_EQ(wholePoints(7.5), 540);
  EXPECT_EQ(wholePoints(-0.5), -36);
  EXPECT_EQ(wholePoints(1e300), 2147483647);
  EXPECT_EQ(wholePoints(-1e300), -2147483647 - 1);
  EXPECT_EQ(truncateToInt(897.9), 897);
}

TEST(CellsHaveRoom, RejectsEmptyNegativeAndUndefinedCells) {
  EXPECT_TRUE(cellsHaveRoom({0.001, 10.0}));
  EXPECT_FALSE(cellsHaveRoom({0.0, 10.0}));
  EXPECT_FALSE(cellsHaveRoom({7.5, -1.0}));
  EXPECT_FALSE(cellsHaveRoom({__builtin_nan(""), 10.0}));
}

TEST(FinishSettings, TheLengthDrivesWithoutWidthOrLengthAndTheMarginsNeedRoom) {
  struct Case {
    const char* flags;
    bool room, widthGiven, lengthGiven;
  } cases[] = {
      {"", true, false, true},
      {"-W90", true, true, false},
      {"-W90 -L50", true, false, true},
      {"-M4.25", false, false, true},     // 8.5 inches less two margins of 4.25
      {"-ML8 -I4", false, false, true},   // two images across 0.5 inch less the gap
      {"-MT1e999", false, false, true},   // an infinite margin
      {"-M4.2 -MI0", true, false, true},  // 0.1 inch across is room
  };
  for (const Case& c : cases) {
    setDefaults();
    testing::CapturedConsole console;
    ASSERT_TRUE(applyFlagString(c.flags)) << c.flags;
    EXPECT_EQ(finishSettings(), c.room) << c.flags;
    EXPECT_EQ(printSettings.widthGiven, c.widthGiven) << c.flags;
    EXPECT_EQ(printSettings.lengthGiven, c.lengthGiven) << c.flags;
  }
}

}  // namespace
}  // namespace kav
