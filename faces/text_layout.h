// A line of text laid out as its readers write it: its characters ordered by the Unicode
// Bidirectional Algorithm (platform/bidi.h), the runs of scripts that need it shaped by their
// face's OpenType layout (faces/run_shaper.h). The result is a list of items left to right,
// single characters and shaped runs of glyphs with their positions, which any document writer
// can place: nothing here knows PostScript.
#pragma once

#include <cstdint>
#include <vector>

#include "faces/document_faces.h"

namespace kav {

/// One character of a logical line.
struct LineUnit {
  char32_t character = 0;
  int face = -1;  // the embedded face that shapes its run (`DocumentFaces::shapes`), or -1
};

/// A glyph of a shaped run, in thousandths of an em.
struct PlacedGlyph {
  unsigned glyph = 0;  // its id in the whole face
  unsigned kept = 0;   // its id in the face's subset
  int advance = 0;
  int xOffset = 0;
  int yOffset = 0;
  bool natural = false;  // it stands where its own advance puts it, at no offset
};

/// One item of a line, as it stands from the left.
struct VisualItem {
  int face = -1;                  // a shaped run of this face, or -1: one character
  uint32_t first = 0;             // the first logical unit it shows
  uint32_t count = 1;             // how many
  bool rightToLeft = false;       // it stands in a right-to-left run (a character mirrored)
  std::vector<PlacedGlyph> glyphs;  // a shaped run's glyphs, left to right
  int width = 0;                  // a shaped run's advance
};

struct VisualLine {
  bool rightToLeft = false;  // the line's paragraph direction
  std::vector<VisualItem> items;
};

/// Lays out `units`, a whole line (or a piece of one that a break made its own line): the
/// paragraph direction from its first strong character, the units in the order they stand, each
/// run of one face and one direction shaped. A run that cannot be shaped (no shaper) stands as
/// single characters.
void layOutLine(const std::vector<LineUnit>& units, const DocumentFaces& faces, VisualLine& line);

/// Shapes the words of the runs of `lines` that the thread does not keep yet, each alone and all
/// in one exchange with the shaper, ahead of their `layOutLine`, which then finds them kept; it
/// also works out each line's order, which `layOutLine` takes when it lays out the same lines in
/// the same order. For a thread that formats many lines in a row.
void shapeAhead(const std::vector<std::vector<LineUnit>>& lines, const DocumentFaces& faces);

}  // namespace kav
