#include "faces/text_layout.h"

#include <string>

#include "faces/run_shaper.h"
#include "platform/bidi.h"

namespace kav {

void layOutLine(const std::vector<LineUnit>& units, const DocumentFaces& faces, VisualLine& line) {
  line.items.clear();
  line.rightToLeft = false;
  thread_local std::u32string text;
  thread_local BidiLine bidi;
  thread_local std::vector<ShapedGlyph> shaped;
  thread_local RunShaper shaper;
  thread_local std::vector<int> runOf;  // by unit, the shaped run it belongs to, or -1
  text.resize(units.size());
  for (size_t i = 0; i < units.size(); ++i) text[i] = units[i].character;
  reorderLine(text, bidi);
  line.rightToLeft = bidi.rightToLeft;

  // The shaped runs: units of one face and one level in a row.
  std::vector<VisualItem> runs;
  runOf.assign(units.size(), -1);
  for (size_t i = 0; i < units.size();) {
    int face = units[i].face;
    size_t end = i + 1;
    if (face < 0) {
      i = end;
      continue;
    }
    while (end < units.size() && units[end].face == face && bidi.levels[end] == bidi.levels[i]) ++end;
    VisualItem run;
    run.face = face;
    run.first = static_cast<uint32_t>(i);
    run.count = static_cast<uint32_t>(end - i);
    run.rightToLeft = (bidi.levels[i] & 1) != 0;
    const EmbeddedFace& embedded = faces.faces()[static_cast<size_t>(face)];
    bool shapedWhole =
        shaper.shape(embedded.system.file, static_cast<unsigned>(embedded.system.index),
                     text.data() + i, end - i, run.rightToLeft, shaped);
    // A glyph that the subset lacks (none should) leaves the run unshaped.
    for (size_t k = 0; shapedWhole && k < shaped.size(); ++k) {
      shapedWhole = shaped[k].glyph == 0 || faces.subsetGlyph(face, shaped[k].glyph) != 0;
    }
    if (shapedWhole) {
      const long long em = embedded.subset.unitsPerEm ? embedded.subset.unitsPerEm : 1000;
      auto scaled = [em](int value) {
        long long v = static_cast<long long>(value) * 1000;
        return static_cast<int>(v >= 0 ? (v + em / 2) / em : -((-v + em / 2) / em));
      };
      const std::vector<unsigned>& advances = embedded.subset.advances;
      for (const ShapedGlyph& g : shaped) {
        unsigned kept = faces.subsetGlyph(face, g.glyph);
        bool natural = g.xOffset == 0 && g.yOffset == 0 && kept < advances.size() &&
                       g.advance == static_cast<int>(advances[kept]);
        run.glyphs.push_back(
            {g.glyph, scaled(g.advance), scaled(g.xOffset), scaled(g.yOffset), natural});
        run.width += run.glyphs.back().advance;
      }
      for (size_t k = i; k < end; ++k) runOf[k] = static_cast<int>(runs.size());
      runs.push_back(std::move(run));
    }
    i = end;
  }

  // The items left to right: a shaped run where its first unit to stand comes.
  std::vector<bool> placed(runs.size(), false);
  for (uint32_t logical : bidi.order) {
    int run = runOf[logical];
    if (run >= 0) {
      if (!placed[static_cast<size_t>(run)]) {
        placed[static_cast<size_t>(run)] = true;
        line.items.push_back(std::move(runs[static_cast<size_t>(run)]));
      }
      continue;
    }
    VisualItem item;
    item.first = logical;
    item.rightToLeft = (bidi.levels[logical] & 1) != 0;
    line.items.push_back(std::move(item));
  }
}

}  // namespace kav
