#include "faces/text_layout.h"

#include <deque>
#include <string>
#include <utility>

#include "faces/run_shaper.h"
#include "platform/bidi.h"

namespace kav {
namespace {

/// A run of a line to shape: units [start, end) of one face and one level.
struct RunSpan {
  size_t start, end;
  int face;
  bool rightToLeft;
};

/// The runs of `units` laid out as `bidi` says.
void runsOf(const std::vector<LineUnit>& units, const BidiLine& bidi, std::vector<RunSpan>& runs) {
  runs.clear();
  for (size_t i = 0; i < units.size();) {
    int face = units[i].face;
    size_t end = i + 1;
    if (face >= 0) {
      while (end < units.size() && units[end].face == face && bidi.levels[end] == bidi.levels[i]) {
        ++end;
      }
      runs.push_back({i, end, face, (bidi.levels[i] & 1) != 0});
    }
    i = end;
  }
}

/// What the thread asked for and shaped ahead of its lines, in their order.
struct Shaped {
  int face;
  bool rightToLeft;
  std::u32string text;
  bool shaped;
  std::vector<ShapedGlyph> glyphs;
};

/// The state of the thread's layout: room to work in, the runs shaped ahead and its shaper.
struct Layout {
  std::u32string text;
  BidiLine bidi;
  std::vector<RunSpan> spans;
  std::vector<ShapedGlyph> glyphs;
  std::vector<int> runOf;
  std::deque<Shaped> ahead;
  // The lines laid out ahead, in their order: each one's text and its order.
  std::deque<std::pair<std::u32string, BidiLine>> lines;
  RunShaper shaper;
};

Layout& threadLayout() {
  thread_local Layout layout;
  return layout;
}

void readText(const std::vector<LineUnit>& units, std::u32string& text) {
  text.resize(units.size());
  for (size_t i = 0; i < units.size(); ++i) text[i] = units[i].character;
}

}  // namespace

void shapeAhead(const std::vector<std::vector<LineUnit>>& lines, const DocumentFaces& faces) {
  Layout& layout = threadLayout();
  layout.ahead.clear();
  layout.lines.clear();
  std::vector<RunShaper::Run> runs;
  for (const std::vector<LineUnit>& units : lines) {
    readText(units, layout.text);
    reorderLine(layout.text, layout.bidi);
    layout.lines.emplace_back(layout.text, layout.bidi);
    runsOf(units, layout.bidi, layout.spans);
    for (const RunSpan& span : layout.spans) {
      const EmbeddedFace& embedded = faces.faces()[static_cast<size_t>(span.face)];
      std::u32string run = layout.text.substr(span.start, span.end - span.start);
      runs.push_back({&embedded.system.file, static_cast<unsigned>(embedded.system.index), run,
                      span.rightToLeft});
      layout.ahead.push_back({span.face, span.rightToLeft, std::move(run), false, {}});
    }
  }
  if (runs.empty()) return;
  std::vector<std::vector<ShapedGlyph>> glyphs;
  std::vector<bool> shaped;
  layout.shaper.shapeAll(runs, glyphs, shaped);
  for (size_t i = 0; i < runs.size(); ++i) {
    layout.ahead[i].shaped = shaped[i];
    layout.ahead[i].glyphs = std::move(glyphs[i]);
  }
}

void layOutLine(const std::vector<LineUnit>& units, const DocumentFaces& faces, VisualLine& line) {
  line.items.clear();
  line.rightToLeft = false;
  Layout& layout = threadLayout();
  std::u32string& text = layout.text;
  BidiLine& bidi = layout.bidi;
  std::vector<ShapedGlyph>& shaped = layout.glyphs;
  std::vector<int>& runOf = layout.runOf;
  readText(units, text);
  // The line's order as worked out ahead, when it is the next line laid out so.
  if (!layout.lines.empty() && layout.lines.front().first == text) {
    std::swap(bidi, layout.lines.front().second);
    layout.lines.pop_front();
  } else {
    layout.lines.clear();
    reorderLine(text, bidi);
  }
  line.rightToLeft = bidi.rightToLeft;

  std::vector<VisualItem> runs;
  runOf.assign(units.size(), -1);
  runsOf(units, bidi, layout.spans);
  for (const RunSpan& span : layout.spans) {
    const size_t i = span.start, end = span.end;
    const int face = span.face;
    VisualItem run;
    run.face = face;
    run.first = static_cast<uint32_t>(i);
    run.count = static_cast<uint32_t>(end - i);
    run.rightToLeft = span.rightToLeft;
    const EmbeddedFace& embedded = faces.faces()[static_cast<size_t>(face)];
    // The run as shaped ahead, when it is the next one shaped so; else shaped now.
    bool shapedWhole = false;
    std::deque<Shaped>& ahead = layout.ahead;
    if (!ahead.empty() && ahead.front().face == face &&
        ahead.front().rightToLeft == run.rightToLeft &&
        ahead.front().text.compare(0, std::u32string::npos, text, i, end - i) == 0) {
      shapedWhole = ahead.front().shaped;
      shaped.swap(ahead.front().glyphs);
      ahead.pop_front();
    } else {
      ahead.clear();
      shapedWhole = layout.shaper.shape(embedded.system.file,
                                        static_cast<unsigned>(embedded.system.index),
                                        text.data() + i, end - i, run.rightToLeft, shaped);
    }
    // A glyph that the subset lacks (none should) leaves the run unshaped.
    if (shapedWhole) {
      const long long em = embedded.subset.unitsPerEm ? embedded.subset.unitsPerEm : 1000;
      auto scaled = [em](int value) {
        long long v = static_cast<long long>(value) * 1000;
        return static_cast<int>(v >= 0 ? (v + em / 2) / em : -((-v + em / 2) / em));
      };
      const std::vector<unsigned>& advances = embedded.subset.advances;
      run.glyphs.reserve(shaped.size());
      for (const ShapedGlyph& g : shaped) {
        unsigned kept = g.glyph == 0 ? 0 : faces.subsetGlyph(face, g.glyph);
        if (g.glyph != 0 && kept == 0) {
          shapedWhole = false;
          break;
        }
        bool natural = g.xOffset == 0 && g.yOffset == 0 && kept < advances.size() &&
                       g.advance == static_cast<int>(advances[kept]);
        run.glyphs.push_back(
            {g.glyph, kept, scaled(g.advance), scaled(g.xOffset), scaled(g.yOffset), natural});
        run.width += run.glyphs.back().advance;
      }
    }
    if (shapedWhole) {
      for (size_t k = i; k < end; ++k) runOf[k] = static_cast<int>(runs.size());
      runs.push_back(std::move(run));
    }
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
