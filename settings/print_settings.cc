/*
 * Holds the settings and file list that the run shares, resets them, and works out how large a
 * page image's cell is. setDefaults has to come before the flags, since it overwrites what they
 * set; finishSettings comes after them, since it settles whether width or length drives and tests
 * the final cell size.
 */
#include "settings/print_settings.h"

#include <limits>

namespace kav {

// The cell size is specified in x86 extended precision, as the rest of the layout is.
static_assert(std::numeric_limits<long double>::digits >= 64,
              "long double must have a 64-bit significand");

PrintSettings printSettings;
FileList fileList;

namespace {

using Extended = long double;

/// One side of a cell: the paper less both margins and the gaps, shared among `count` images.
double cellSide(double paper, double firstMargin, double secondMargin, int count, double gap) {
  // With -I4 and the other defaults the grid is 2 by 2, so the width is 8.5 - (0.5 + 0.5) = 7.5,
  // less one gap of 0.25 is 7.25, halved 3.625 inches. The steps stay in extended precision and
  // round to double once, at the return.
  Extended s = static_cast<Extended>(firstMargin) + secondMargin;
  s = paper - s;
  Extended g = static_cast<Extended>(count - 1) * gap;
  s = s - g;
  s = s / count;
  return static_cast<double>(s);
}

}  // namespace

void setDefaults() {
  printSettings = PrintSettings{
      .outputName = "PRN",
      .toStandardOutput = false,
      .fontName = "Courier",
      .tabInterval = 8,
      .showSummary = false,
      .headerEnabled = true,
      .headerTitle = std::nullopt,
      .headerShowFileName = true,
      .headerShowPath = false,
      .headerShowPageNumber = true,
      .headerBorder = true,
      .headerGray = 1.0,
      .headerTextGray = 0.0,
      .topMargin = 0.5,
      .bottomMargin = 0.5,
      .leftMargin = 0.5,
      .rightMargin = 0.5,
      .imageMargin = 0.25,
      .paperHeight = 11.0,
      .paperWidth = 8.5,
      .lineWidth = 80,
      .widthGiven = false,
      .pageLength = 66,
      .lengthGiven = false,
      .orientation = 'P',
      .imagesPerSheet = 1,
      .imagesDown = 1,
      .imagesAcross = 1,
      .borderMode = 'P',
      .titlePending = false,
      .textEncoding = 'N',
      .paperGiven = false,
      .paperName = "Letter",
      .structured = false,
      .continueLines = false,
      .wordWrap = false,
      .lineNumbers = false,
      .printQueue = {},
      .copies = 0,
      .sides = '\0',
      .spoolerOptions = {},
      .headerShowDate = false,
      .headerShowPageCount = false,
  };
  fileList.entries.clear();
  fileList.patternMissed = false;
}

CellSize computeCellSize() {
  const PrintSettings& s = printSettings;
  return {cellSide(s.paperWidth, s.leftMargin, s.rightMargin, s.imagesAcross, s.imageMargin),
          cellSide(s.paperHeight, s.topMargin, s.bottomMargin, s.imagesDown, s.imageMargin)};
}

bool cellsHaveRoom(const CellSize& cell) {
  // A NaN side fails too: an infinite gap with a single image gives 0 times infinity.
  return cell.width > 0.0 && cell.height > 0.0;
}

bool finishSettings() {
  // takeOver clears the other flag when -W or -L is applied, so after this line exactly one of the
  // two drives.
  if (!printSettings.widthGiven && !printSettings.lengthGiven) printSettings.lengthGiven = true;
  return cellsHaveRoom(computeCellSize());
}

}  // namespace kav
