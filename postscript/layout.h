// The geometry of one page image, worked out once before the prolog: cell size, orientation,
// line slots, font sizes and header height.
#pragma once

namespace kav {

/// The page image geometry of the run. Lengths in inches, sizes in points.
struct PageLayout {
  double cellWidth;       // along the sheet's 8.5-inch side, sheet in portrait position
  double cellHeight;      // along the sheet's 11-inch side
  double headerHeight;    // 0 when headers are off
  double textHeight;      // reading height less headerHeight
  double fontSize;        // body font size, also the distance between body lines
  double headerFontSize;  // always fontSize
};

extern PageLayout pageLayout;

/// Fills `pageLayout` from `printSettings` and sets the effective `orientation`, `pageLength`,
/// `imagesAcross` and `imagesDown`. Arithmetic in extended precision, in a fixed order.
void computeLayout();

/// The page image's width in its reading direction in whole points (PW of the prolog): what a
/// body line may fill before the image's clip cuts it.
int imageWidthPoints();

/// trunc(inches × 72) formed in extended precision: the whole-point value of a length. Values
/// beyond an int are taken as the nearest int.
int wholePoints(long double inches);

/// `value` truncated toward zero to an int, saturating at the ends of the range; NaN gives 0.
/// (The step of `wholePoints` and of the page length, exposed for tests.)
int truncateToInt(long double value);

}  // namespace kav
