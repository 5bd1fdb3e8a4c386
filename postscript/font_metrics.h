// Character widths of the body fonts, taken at build time from the AFM files of metric-
// compatible fonts (the ones Ghostscript itself uses for Courier, Helvetica and Times-Roman).
// Widths are advance widths in thousandths of the font size.
#pragma once

#include <string_view>

namespace kav {

/// The fonts a document can use.
enum class FontFace { kCourier = 0, kHelvetica = 1, kTimesRoman = 2 };

/// The face of the font named `fontName` ("Courier", "Helvetica" or "Times-Roman"); Courier
/// for any other name.
FontFace fontFace(std::string_view fontName);

/// The widths of the 256 codes of the standard encoding in `face`; a code that the encoding
/// leaves without a glyph has the width of the font's .notdef glyph. The table lives for the
/// process.
const unsigned short* standardEncodingWidths(FontFace face);

/// The width of the widest glyph of `face`, of any name.
int widestGlyph(FontFace face);

/// The width of the glyph named `glyphName` (for example "quotesingle" or "Euro") in `face`, or
/// -1 when the font has no glyph of that name. Exposed for tests.
int glyphWidth(FontFace face, std::string_view glyphName);

/// The width of the first of `names` (a PostScript array of glyph names, "[/a/b]") that `face`
/// has, as the document picks it with `known`; -1 when it has none of them.
int firstGlyphWidth(FontFace face, std::string_view names);

}  // namespace kav
