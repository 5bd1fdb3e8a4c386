// The text shaper through DirectWrite's text analyzer: the run's script from AnalyzeScript, its
// glyphs from GetGlyphs and their places from GetGlyphPlacements, at the face's own size, so
// that the positions are in font units. The analyzer gives a right-to-left run's glyphs in the
// order of the text: they are handed out reversed, left to right. Each thread keeps its
// analyzer and the last few faces it asked for.
#include <windows.h>
// After windows.h, whose types it uses.
#include <dwrite.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/direct_write-win32.h"
#include "platform/text_shaper.h"
#include "platform/thread_scratch.h"
#include "platform/wide_text.h"

namespace kav {
namespace {

// The script of the run's first character, as the analyzer resolves it.
class ScriptSink final : public OnStack<IDWriteTextAnalysisSink> {
 public:
  bool found = false;
  DWRITE_SCRIPT_ANALYSIS script{};

  HRESULT STDMETHODCALLTYPE SetScriptAnalysis(UINT32 position, UINT32,
                                              const DWRITE_SCRIPT_ANALYSIS* analysis) override {
    if (position == 0 && !found) {
      script = *analysis;
      found = true;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLineBreakpoints(UINT32, UINT32,
                                               const DWRITE_LINE_BREAKPOINT*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBidiLevel(UINT32, UINT32, UINT8, UINT8) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetNumberSubstitution(UINT32, UINT32,
                                                  IDWriteNumberSubstitution*) override {
    return S_OK;
  }
};

struct OpenFace {
  std::string path;
  unsigned index = 0;
  Ref<IDWriteFontFace> face;
  UINT16 unitsPerEm = 0;
};

// The thread's analyzer, faces and room to work in.
struct Shaping {
  bool started = false;
  Ref<IDWriteTextAnalyzer> analyzer;
  std::vector<OpenFace> faces;
  std::wstring units;
  std::vector<uint32_t> characterOf;  // by UTF-16 unit, the run's character it belongs to
  std::vector<UINT16> clusterMap;
  std::vector<DWRITE_SHAPING_TEXT_PROPERTIES> textProperties;
  std::vector<UINT16> glyphIds;
  std::vector<DWRITE_SHAPING_GLYPH_PROPERTIES> glyphProperties;
  std::vector<FLOAT> advances;
  std::vector<DWRITE_GLYPH_OFFSET> offsets;
  std::vector<unsigned> clusterOf;                // by glyph, in the order of the text
  std::vector<std::pair<size_t, size_t>> pieces;  // of a long run: its characters [from, to)
};

const OpenFace* faceFor(Shaping& shaping, IDWriteFactory* factory, const std::string& path,
                        unsigned index) {
  for (const OpenFace& open : shaping.faces) {
    if (open.index == index && open.path == path) return &open;
  }
  Ref<IDWriteFontFile> file;
  if (FAILED(factory->CreateFontFileReference(widen(path).c_str(), nullptr, file.out())))
    return nullptr;
  BOOL supported = FALSE;
  DWRITE_FONT_FILE_TYPE fileType;
  DWRITE_FONT_FACE_TYPE faceType;
  UINT32 faces = 0;
  if (FAILED(file->Analyze(&supported, &fileType, &faceType, &faces)) || !supported ||
      index >= faces)
    return nullptr;
  IDWriteFontFile* files[] = {file.get()};
  OpenFace open;
  if (FAILED(factory->CreateFontFace(faceType, 1, files, index, DWRITE_FONT_SIMULATIONS_NONE,
                                     open.face.out())))
    return nullptr;
  DWRITE_FONT_METRICS metrics;
  open.face->GetMetrics(&metrics);
  if (metrics.designUnitsPerEm == 0) return nullptr;
  open.path = path;
  open.index = index;
  open.unitsPerEm = metrics.designUnitsPerEm;
  if (shaping.faces.size() >= 16) shaping.faces.erase(shaping.faces.begin());
  shaping.faces.push_back(std::move(open));
  return &shaping.faces.back();
}

int rounded(FLOAT value) {
  return static_cast<int>(std::lround(value));
}

// Shapes the `length` characters at `text`, the run's characters from `first` on, with
// `open`, and appends their glyphs left to right to `glyphs`.
bool shapePiece(Shaping& shaping, const OpenFace* open, const char32_t* text, size_t length,
                unsigned first, bool rightToLeft, std::vector<ShapedGlyph>& glyphs) {
  toUnits(text, length, shaping.units, shaping.characterOf);
  const auto units = static_cast<UINT32>(shaping.units.size());
  IDWriteTextAnalyzer* analyzer = shaping.analyzer.get();

  TextSource source(
      shaping.units.data(), units,
      rightToLeft ? DWRITE_READING_DIRECTION_RIGHT_TO_LEFT : DWRITE_READING_DIRECTION_LEFT_TO_RIGHT,
      L"");
  ScriptSink script;
  if (FAILED(analyzer->AnalyzeScript(&source, 0, units, &script)) || !script.found) return false;

  shaping.clusterMap.resize(units);
  shaping.textProperties.resize(units);
  UINT32 count = 0;
  HRESULT result = E_NOT_SUFFICIENT_BUFFER;
  for (UINT32 room = units * 3 / 2 + 16; result == E_NOT_SUFFICIENT_BUFFER && room <= 0xFFFF;
       room *= 2) {
    shaping.glyphIds.resize(room);
    shaping.glyphProperties.resize(room);
    result = analyzer->GetGlyphs(shaping.units.data(), units, open->face.get(), FALSE, rightToLeft,
                                 &script.script, nullptr, nullptr, nullptr, nullptr, 0, room,
                                 shaping.clusterMap.data(), shaping.textProperties.data(),
                                 shaping.glyphIds.data(), shaping.glyphProperties.data(), &count);
  }
  if (FAILED(result)) return false;
  shaping.advances.resize(count);
  shaping.offsets.resize(count);
  if (FAILED(analyzer->GetGlyphPlacements(
          shaping.units.data(), shaping.clusterMap.data(), shaping.textProperties.data(), units,
          shaping.glyphIds.data(), shaping.glyphProperties.data(), count, open->face.get(),
          static_cast<FLOAT>(open->unitsPerEm), FALSE, rightToLeft, &script.script, nullptr,
          nullptr, nullptr, 0, shaping.advances.data(), shaping.offsets.data())))
    return false;

  // Each glyph's cluster: the first character of the text whose cluster starts at or before it.
  shaping.clusterOf.assign(count, 0);
  std::vector<unsigned>& clusterOf = shaping.clusterOf;
  for (UINT32 unit = units; unit-- > 0;) {
    if (shaping.clusterMap[unit] < count)
      clusterOf[shaping.clusterMap[unit]] = shaping.characterOf[unit];
  }
  for (UINT32 g = 1; g < count; ++g) {
    if (clusterOf[g] < clusterOf[g - 1]) clusterOf[g] = clusterOf[g - 1];
  }

  const size_t start = glyphs.size();
  glyphs.resize(start + count);
  for (UINT32 i = 0; i < count; ++i) {
    // A right-to-left run's glyphs are given right to left; its offsets along the run point
    // left.
    const UINT32 g = rightToLeft ? count - 1 - i : i;
    const FLOAT along = shaping.offsets[g].advanceOffset;
    glyphs[start + i] = {shaping.glyphIds[g], first + clusterOf[g], rounded(shaping.advances[g]),
                         rounded(rightToLeft ? -along : along),
                         rounded(shaping.offsets[g].ascenderOffset)};
  }
  return true;
}

// Whether a piece of a long run may end before `c`: not before a mark or a joiner, which
// belong with the character before them.
bool mayEndBefore(char32_t c) {
  if (c == 0x200C || c == 0x200D) return false;
  if (c >= 0x10000) return true;
  const wchar_t unit = static_cast<wchar_t>(c);
  WORD type = 0;
  return !GetStringTypeW(CT_CTYPE3, &unit, 1, &type) || (type & C3_NONSPACING) == 0;
}

// The most characters shaped in one call: the analyzer's cluster map counts in 16 bits.
constexpr size_t kLongestPiece = 8192;

}  // namespace

bool shapeOnHost(const std::string& path, unsigned faceIndex, const char32_t* text, size_t length,
                 bool rightToLeft, std::vector<ShapedGlyph>& glyphs) {
  glyphs.clear();
  IDWriteFactory* factory = directWriteFactory();
  if (!factory) return false;
  Shaping& shaping = threadScratch<Shaping>([] {});
  if (!shaping.started) {
    shaping.started = true;
    factory->CreateTextAnalyzer(shaping.analyzer.out());
  }
  if (!shaping.analyzer) return false;
  const OpenFace* open = faceFor(shaping, factory, path, faceIndex);
  if (!open) return false;
  if (length == 0) return true;

  // A run longer than the analyzer takes is shaped in pieces, which stand right to left in a
  // right-to-left run.
  std::vector<std::pair<size_t, size_t>>& pieces = shaping.pieces;
  pieces.clear();
  for (size_t from = 0; from < length;) {
    size_t to = std::min(length, from + kLongestPiece);
    for (size_t back = to; to < length && back > from + kLongestPiece / 2; --back) {
      if (mayEndBefore(text[back])) {
        to = back;
        break;
      }
    }
    pieces.emplace_back(from, to);
    from = to;
  }
  if (rightToLeft) std::reverse(pieces.begin(), pieces.end());
  for (const auto& [from, to] : pieces) {
    if (!shapePiece(shaping, open, text + from, to - from, static_cast<unsigned>(from), rightToLeft,
                    glyphs)) {
      glyphs.clear();
      return false;
    }
  }
  return true;
}

}  // namespace kav
