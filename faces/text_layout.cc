#include "faces/text_layout.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "faces/run_shaper.h"
#include "platform/bidi.h"
#include "platform/thread_scratch.h"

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

/// A word of a run (or the blanks between two), shaped: the shaper's glyphs in the order they
/// stand (`count` of the thread's kept glyphs from `first`), or none when it could not be shaped.
struct ShapedWord {
  bool shaped = false;
  uint32_t first = 0;
  uint32_t count = 0;
};

struct WordKey {
  int face;
  bool rightToLeft;
  std::u32string text;
  bool operator==(const WordKey&) const = default;
};

struct WordHash {
  size_t operator()(const WordKey& key) const {
    return std::hash<std::u32string>()(key.text) * 31 + static_cast<size_t>(key.face) * 2 +
           (key.rightToLeft ? 1 : 0);
  }
};

/// The most words a thread keeps shaped; it forgets them all when it has more at the start of
/// a window of lines (never while it lays out the lines of one, whose words it found kept).
constexpr size_t kKeptWords = 4096;

/// The state of the thread's layout: room to work in, the words it has shaped and its shaper.
struct Layout {
  std::u32string text;
  BidiLine bidi;
  std::vector<RunSpan> spans;
  std::vector<ShapedGlyph> glyphs;
  std::vector<int> runOf;
  std::vector<VisualItem> runs;
  std::vector<bool> placed;
  WordKey key;
  // Runs are shaped word by word (no face's layout joins letters across a blank): a text
  // repeats its words, and each is shaped once while it is kept. A word is always shaped
  // alone, so that what a line shows does not depend on which words a thread kept.
  std::unordered_map<WordKey, ShapedWord, WordHash> words;
  std::vector<ShapedGlyph> wordGlyphs;  // the glyphs of the words kept, one after another
  uint64_t choice = 0;                  // the choice of faces whose words they are
  // The lines laid out ahead, in their order: each one's text and its order.
  std::deque<std::pair<std::u32string, BidiLine>> lines;
  RunShaper shaper;
};

void forgetWords(Layout& layout) {
  layout.words.clear();
  layout.wordGlyphs.clear();
}

/// Keeps `glyphs` as those of `word`.
void keepGlyphs(Layout& layout, ShapedWord& word, const std::vector<ShapedGlyph>& glyphs) {
  word.first = static_cast<uint32_t>(layout.wordGlyphs.size());
  word.count = static_cast<uint32_t>(glyphs.size());
  layout.wordGlyphs.insert(layout.wordGlyphs.end(), glyphs.begin(), glyphs.end());
}

/// The thread's layout, its words forgotten when they are of another choice of faces.
Layout& threadLayout(const DocumentFaces& faces) {
  Layout& layout = threadScratch<Layout>([] {});
  if (layout.choice != faces.choice()) {
    forgetWords(layout);
    layout.lines.clear();
    layout.choice = faces.choice();
  }
  return layout;
}

void readText(const std::vector<LineUnit>& units, std::u32string& text) {
  text.resize(units.size());
  for (size_t i = 0; i < units.size(); ++i) text[i] = units[i].character;
}

/// Calls `take(start, end)` for each word of the run [`start`, `end`) of `text` and each run of
/// blanks between them, in logical order.
template <typename Take>
void eachWord(const std::u32string& text, size_t start, size_t end, const Take& take) {
  for (size_t i = start; i < end;) {
    const bool blank = text[i] == U' ';
    size_t next = i + 1;
    while (next < end && (text[next] == U' ') == blank) ++next;
    take(i, next);
    i = next;
  }
}

}  // namespace

void shapeAhead(const std::vector<std::vector<LineUnit>>& lines, const DocumentFaces& faces) {
  Layout& layout = threadLayout(faces);
  layout.lines.clear();
  if (layout.words.size() > kKeptWords) forgetWords(layout);
  // The words of the window's runs that are not kept, each asked for once, in one exchange.
  std::vector<RunShaper::Run> runs;
  std::vector<WordKey> asked;
  for (const std::vector<LineUnit>& units : lines) {
    readText(units, layout.text);
    reorderLine(layout.text, layout.bidi);
    layout.lines.emplace_back(layout.text, layout.bidi);
    runsOf(units, layout.bidi, layout.spans);
    for (const RunSpan& span : layout.spans) {
      const EmbeddedFace& embedded = faces.faces()[static_cast<size_t>(span.face)];
      eachWord(layout.text, span.start, span.end, [&](size_t from, size_t to) {
        WordKey key{span.face, span.rightToLeft, layout.text.substr(from, to - from)};
        if (!layout.words.emplace(key, ShapedWord()).second) return;
        runs.push_back({&embedded.system.file, static_cast<unsigned>(embedded.system.index),
                        key.text, span.rightToLeft});
        asked.push_back(std::move(key));
      });
    }
  }
  if (runs.empty()) return;
  std::vector<std::vector<ShapedGlyph>> glyphs;
  std::vector<bool> shaped;
  if (!layout.shaper.shapeAll(runs, glyphs, shaped)) {
    // Not shaped ahead: each line's words are shaped as it is laid out.
    for (const WordKey& key : asked) layout.words.erase(key);
    return;
  }
  for (size_t i = 0; i < asked.size(); ++i) {
    ShapedWord& word = layout.words[asked[i]];
    word.shaped = shaped[i];
    keepGlyphs(layout, word, glyphs[i]);
  }
}

void layOutLine(const std::vector<LineUnit>& units, const DocumentFaces& faces, VisualLine& line) {
  line.items.clear();
  line.rightToLeft = false;
  Layout& layout = threadLayout(faces);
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

  std::vector<VisualItem>& runs = layout.runs;
  runs.clear();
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
    // The run's glyphs in the order they stand: its words' (shaped now when not kept), the
    // last word's first in a right-to-left run.
    bool shapedWhole = true;
    shaped.clear();
    auto& pieces = threadScratch<std::vector<std::pair<size_t, size_t>>>([] {});
    pieces.clear();
    eachWord(text, i, end, [&](size_t from, size_t to) { pieces.emplace_back(from, to); });
    if (run.rightToLeft) std::reverse(pieces.begin(), pieces.end());
    for (const auto& [from, to] : pieces) {
      layout.key.face = face;
      layout.key.rightToLeft = run.rightToLeft;
      layout.key.text.assign(text, from, to - from);
      auto kept = layout.words.find(layout.key);
      if (kept == layout.words.end()) {
        auto& wordGlyphs = threadScratch<std::vector<ShapedGlyph>>([] {});
        ShapedWord word;
        word.shaped =
            layout.shaper.shape(embedded.system.file, static_cast<unsigned>(embedded.system.index),
                                text.data() + from, to - from, run.rightToLeft, wordGlyphs);
        keepGlyphs(layout, word, wordGlyphs);
        kept = layout.words.emplace(layout.key, word).first;
      }
      if (!kept->second.shaped) {
        shapedWhole = false;
        break;
      }
      const auto glyphsFrom = layout.wordGlyphs.begin() + kept->second.first;
      shaped.insert(shaped.end(), glyphsFrom, glyphsFrom + kept->second.count);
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
  std::vector<bool>& placed = layout.placed;
  placed.assign(runs.size(), false);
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
