// The host's text shaper: the glyphs and positions that a face's OpenType layout gives a run of
// text of one direction (joined Arabic letters, ligatures, marks placed on their letters, Indic
// conjuncts). HarfBuzz, or on Windows DirectWrite's text analyzer.
#pragma once

#include <string>
#include <vector>

namespace kav {

/// One glyph of a shaped run, in the order the glyphs stand, left to right. Lengths in the
/// face's font units.
struct ShapedGlyph {
  unsigned glyph = 0;    // its id in the whole face
  unsigned cluster = 0;  // the index in the run of the first character it shows (not kept
                         // where the shaper runs in a program of its own)
  int advance = 0;       // how far it moves the pen
  int xOffset = 0;       // where it is drawn from the pen
  int yOffset = 0;
};

/// Shapes `length` characters at `text`, a run of one direction (`rightToLeft`) in one script,
/// with face `faceIndex` of the font file `path` and its default features, into `glyphs`.
/// False when the host has no shaper or the face cannot be read.
bool shapeOnHost(const std::string& path, unsigned faceIndex, const char32_t* text,
                 size_t length, bool rightToLeft, std::vector<ShapedGlyph>& glyphs);

}  // namespace kav
