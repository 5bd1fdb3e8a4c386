// The body fonts' character widths as the build read them from the fonts' AFM files.

#include "postscript/font_metrics.h"

#include <gtest/gtest.h>

namespace kav {
namespace {

TEST(FontMetrics, WidthsFromTheFontFiles) {
  const unsigned short* courier = standardEncodingWidths(FontFace::kCourier);
  const unsigned short* helvetica = standardEncodingWidths(fontFace("Helvetica"));
  const unsigned short* times = standardEncodingWidths(fontFace("Times-Roman"));
  for (int code = 0; code < 256; ++code) EXPECT_EQ(courier[code], 600) << code;
  EXPECT_EQ(helvetica['m'], 833);
  EXPECT_EQ(helvetica['('], 333);
  EXPECT_EQ(helvetica['0'], 556);
  EXPECT_EQ(helvetica[' '], 278);
  EXPECT_EQ(helvetica['\''], 222);  // quoteright in the standard encoding
  EXPECT_EQ(helvetica[0x01], 278);  // no glyph: the width of .notdef
  EXPECT_EQ(times['m'], 778);
  EXPECT_EQ(times['0'], 500);
  EXPECT_EQ(times[' '], 250);
  EXPECT_EQ(glyphWidth(FontFace::kHelvetica, "quotesingle"), 191);
  EXPECT_EQ(glyphWidth(FontFace::kTimesRoman, "quotesingle"), 180);
  EXPECT_EQ(glyphWidth(FontFace::kHelvetica, "Euro"), 556);
  EXPECT_EQ(glyphWidth(FontFace::kCourier, "Euro"), 600);
  EXPECT_EQ(glyphWidth(FontFace::kTimesRoman, "W"), 944);
  EXPECT_EQ(glyphWidth(FontFace::kHelvetica, "no-such-glyph"), -1);
  EXPECT_EQ(glyphWidth(FontFace::kHelvetica, ""), -1);
  EXPECT_EQ(fontFace("Palatino"), FontFace::kCourier);
  // The widest glyphs of the AFM files (Courier is monospaced).
  EXPECT_EQ(widestGlyph(FontFace::kCourier), 600);
  EXPECT_EQ(widestGlyph(FontFace::kHelvetica), 1094);
  EXPECT_EQ(widestGlyph(FontFace::kTimesRoman), 1028);
}

}  // namespace
}  // namespace kav
