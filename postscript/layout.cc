/*
 * Works out the geometry of one page image from the print settings and keeps it in one shared
 * structure. The cell size settles the orientation, which picks the reading height; that height
 * and the line count give the font size, and the font size the header height. The settings are
 * changed on the way, so a second run would add the header lines and swap the image counts again.
 */
#include "postscript/layout.h"

#include <climits>
#include <cmath>
#include <limits>

#include "postscript/line_breaks.h"
#include "settings/print_settings.h"

namespace kav {

// The layout is specified in x86 extended precision; a narrower long double would give other
// font sizes and whole-point values.
static_assert(std::numeric_limits<long double>::digits >= 64,
              "long double must have a 64-bit significand");

PageLayout pageLayout;

using Extended = long double;

int truncateToInt(long double value) {
  if (std::isnan(value)) return 0;
  // The ends are tested first because converting an out-of-range value to int is undefined.
  if (value >= static_cast<long double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<long double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

int imageWidthPoints() {
  return wholePoints(printSettings.orientation == 'P' ? pageLayout.cellWidth
                                                      : pageLayout.cellHeight);
}

int wholePoints(long double inches) {
  return truncateToInt(inches * 72.0L);
}

void computeLayout() {
  PrintSettings& s = printSettings;
  PageLayout& layout = pageLayout;

  CellSize cell = computeCellSize();
  layout.cellHeight = cell.height;
  layout.cellWidth = cell.width;

  // Must precede the reading of the orientation below, on which every later step depends.
  if (layout.cellWidth > layout.cellHeight) s.orientation = s.orientation == 'P' ? 'L' : 'P';
  bool portrait = s.orientation == 'P';

  if (s.headerEnabled && s.lengthGiven) s.pageLength += 3;

  Extended readingHeight = portrait ? layout.cellHeight : layout.cellWidth;
  double lines;
  if (s.widthGiven) {
    // With line numbers the width counts the text only: the number column comes on top.
    int columns = s.lineWidth + (s.lineNumbers ? kNumberDigits + 1 : 0);
    Extended t = static_cast<Extended>(columns) * 66.0L;
    t = t / 80.0L;
    t = t * static_cast<Extended>(0.7222222222222222);
    Extended ratio = portrait ? static_cast<Extended>(layout.cellHeight) / layout.cellWidth
                              : static_cast<Extended>(layout.cellWidth) / layout.cellHeight;
    t = t * ratio;
    lines = static_cast<double>(t);
    // Replaces any given length, header lines included. The font size keeps the fraction: 80
    // columns on an 8.5 by 11 portrait cell give 61.69 lines, so a length of 61.
    s.pageLength = truncateToInt(lines);
  } else {
    lines = s.pageLength;
  }

  Extended a = readingHeight * 72.0L;
  // The extra hundredth leaves slack: 66 lines in 11 inches get 792 / 66.66 = 11.88 points.
  Extended b = static_cast<Extended>(lines) * static_cast<Extended>(1.01);
  layout.fontSize = static_cast<double>(a / b);

  if (!portrait) {
    int across = s.imagesAcross;
    s.imagesAcross = s.imagesDown;
    s.imagesDown = across;
  }

  if (s.headerEnabled) {
    Extended h = static_cast<Extended>(layout.fontSize) * 3.0L;
    h = h / 72.0L;
    layout.headerHeight = static_cast<double>(h);
  } else {
    layout.headerHeight = 0.0;
  }
  layout.textHeight = static_cast<double>(readingHeight - layout.headerHeight);
  layout.headerFontSize = layout.fontSize;
}

}  // namespace kav
