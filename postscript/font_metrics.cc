/*
 * Looks up glyph widths in constant tables, where the numeric value of the face picks the font's
 * column. The search through alternative names repeats the single-name lookup until one hits.
 */
#include "postscript/font_metrics.h"

#include <algorithm>

namespace kav {
namespace {

struct GlyphEntry {
  std::string_view name;
  short widths[3];  // Courier, Helvetica, Times-Roman; -1 where the font lacks the glyph
};

#include "postscript/font_widths.inc"

static_assert(kFontCount == 3, "the tables hold Courier, Helvetica and Times-Roman");

}  // namespace

FontFace fontFace(std::string_view fontName) {
  for (int i = 0; i < kFontCount; ++i) {
    if (fontName == kFontNames[i]) return static_cast<FontFace>(i);
  }
  return FontFace::kCourier;
}

const unsigned short* standardEncodingWidths(FontFace face) {
  return kCodeWidths[static_cast<int>(face)];
}

int widestGlyph(FontFace face) {
  // Starting from 0 keeps the -1 of a missing glyph from ever counting.
  int widest = 0;
  for (const GlyphEntry& entry : kGlyphWidths) {
    widest = std::max<int>(widest, entry.widths[static_cast<int>(face)]);
  }
  return widest;
}

int glyphWidth(FontFace face, std::string_view glyphName) {
  const GlyphEntry* end = std::end(kGlyphWidths);
  // The binary search needs the table sorted by name in byte order; otherwise a glyph that is
  // present may yield -1.
  const GlyphEntry* entry =
      std::lower_bound(std::begin(kGlyphWidths), end, glyphName,
                       [](const GlyphEntry& e, std::string_view name) { return e.name < name; });
  if (entry == end || entry->name != glyphName) return -1;
  return entry->widths[static_cast<int>(face)];
}

int firstGlyphWidth(FontFace face, std::string_view names) {
  // Drops the brackets, which must be there: "[/a/b]" becomes "/a/b", and "[]" ends in -1.
  names = names.substr(1, names.size() - 2);
  while (!names.empty()) {
    names.remove_prefix(1);  // the slash
    size_t next = names.find('/');
    int width = glyphWidth(face, names.substr(0, next));
    if (width >= 0) return width;
    if (next == std::string_view::npos) break;
    // Keeps the next slash in front, as the loop's first step expects: "a/b" becomes "/b".
    names.remove_prefix(next);
  }
  return -1;
}

}  // namespace kav
