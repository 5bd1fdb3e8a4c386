// The Unicode Bidirectional Algorithm through the system: the character types of
// GetStringTypeW, and DirectWrite's text analyzer for the resolved levels. The paragraph
// direction (P2, P3) is found here and handed to the analyzer as the reading direction; the
// line's rules (L1, L2) are applied here to the analyzer's levels, so that the line comes out
// the same whether the analyzer applies L1 itself or not. Marks are not moved after their base
// (no L3): the shaper takes them in logical order. DirectWrite is loaded at the first line that
// needs the algorithm; each thread has an analyzer of its own.
//
// The system has no call for the mirrored form of a character: the paired brackets and the
// angle quotation marks are kept in a table here, and other characters are not mirrored.

#include <windows.h>
// After windows.h, whose types it uses.
#include <dwrite.h>

#include <algorithm>
#include <utility>

#include "platform/bidi.h"
#include "platform/direct_write-win32.h"
#include "platform/thread_scratch.h"

namespace kav {

namespace {

// The explicit embedding and override controls (LRE, RLE, PDF, LRO, RLO) and the isolate
// controls (LRI, RLI, FSI, PDI).
bool isEmbeddingControl(char32_t c) {
  return c >= 0x202A && c <= 0x202E;
}
bool isIsolateInitiator(char32_t c) {
  return c >= 0x2066 && c <= 0x2068;
}
constexpr char32_t kPopDirectionalIsolate = 0x2069;

// The characters that the algorithm leaves out of its resolution (rule X9, type BN besides
// the embedding controls): the controls that are neither separators nor blanks, the soft
// hyphen, the zero-width space and joiners, the invisible operators and deprecated format
// characters, the byte order mark and the tags.
bool isBoundaryNeutral(char32_t c) {
  return (c < 0x20 && !(c >= 0x09 && c <= 0x0D) && !(c >= 0x1C && c <= 0x1F)) ||
         (c >= 0x7F && c <= 0x9F && c != 0x85) || c == 0xAD || c == 0x180E ||
         (c >= 0x200B && c <= 0x200D) || (c >= 0x2060 && c <= 0x2065) ||
         (c >= 0x206A && c <= 0x206F) || c == 0xFEFF || (c >= 0xE0000 && c <= 0xE0FFF);
}

// The separators (a tab and the other segment separators, or a paragraph separator) and the
// blanks, which rule L1 resets: few, and fixed, so told by value.
bool isSeparator(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0D || (c >= 0x1C && c <= 0x1F) ||
         c == 0x85 || c == 0x2029;
}
bool isWhitespace(char32_t c) {
  return c == 0x0C || c == 0x20 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x205F || c == 0x3000;
}

// The kinds of character that the paragraph direction looks at.
enum class Kind { other, leftToRight, rightToLeft, arabicNumber };

// The blocks of right-to-left scripts beyond the Basic Multilingual Plane, whose characters
// GetStringTypeW, which reads UTF-16 units, cannot tell.
bool inRightToLeftBlock(char32_t c) {
  return (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

Kind kindOf(char32_t c) {
  if (c >= 0x10000) {
    if (inRightToLeftBlock(c)) return Kind::rightToLeft;
    // The symbols and emoji, the tags and variation selectors are neutral; the other planes'
    // characters are letters of left-to-right scripts, CJK ideographs and private use.
    if ((c >= 0x1F000 && c <= 0x1FFFF) || (c >= 0xE0000 && c <= 0xE0FFF)) return Kind::other;
    return Kind::leftToRight;
  }
  const wchar_t unit = static_cast<wchar_t>(c);
  WORD type = 0;
  if (!GetStringTypeW(CT_CTYPE2, &unit, 1, &type)) return Kind::other;
  switch (type) {
    case C2_LEFTTORIGHT:
      return Kind::leftToRight;
    case C2_RIGHTTOLEFT:
      return Kind::rightToLeft;
    case C2_ARABICNUMBER:
      return Kind::arabicNumber;
    default:
      return Kind::other;
  }
}

// Whether the paragraph of `text` is right to left: its first strong character outside
// isolates is (rules P2 and P3). None makes it left to right.
bool paragraphIsRightToLeft(const std::u32string& text) {
  size_t isolates = 0;
  for (char32_t c : text) {
    if (isIsolateInitiator(c)) {
      ++isolates;
    } else if (c == kPopDirectionalIsolate) {
      if (isolates > 0) --isolates;
    } else if (isolates == 0) {
      Kind kind = kindOf(c);
      if (kind == Kind::leftToRight) return false;
      if (kind == Kind::rightToLeft) return true;
    }
  }
  return false;
}

// The levels that the analyzer reports, for each UTF-16 unit of the text.
class LevelSink final : public OnStack<IDWriteTextAnalysisSink> {
 public:
  explicit LevelSink(std::vector<uint8_t>& levels) : levels_(levels) {}

  HRESULT STDMETHODCALLTYPE SetScriptAnalysis(UINT32, UINT32,
                                              const DWRITE_SCRIPT_ANALYSIS*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLineBreakpoints(UINT32, UINT32,
                                               const DWRITE_LINE_BREAKPOINT*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBidiLevel(UINT32 position, UINT32 length, UINT8,
                                         UINT8 resolvedLevel) override {
    if (position > levels_.size() || length > levels_.size() - position) return E_INVALIDARG;
    std::fill_n(levels_.begin() + position, length, resolvedLevel);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetNumberSubstitution(UINT32, UINT32,
                                                  IDWriteNumberSubstitution*) override {
    return S_OK;
  }

 private:
  std::vector<uint8_t>& levels_;
};

// The thread's analyzer and room for the line in UTF-16.
struct Analysis {
  bool started = false;
  Ref<IDWriteTextAnalyzer> analyzer;
  std::wstring units;
  std::vector<uint32_t> characterOf;  // by UTF-16 unit, the character it belongs to
  std::vector<uint8_t> unitLevels;
};

Analysis& threadAnalysis() {
  Analysis& analysis = threadScratch<Analysis>([] {});
  if (!analysis.started) {
    analysis.started = true;
    if (IDWriteFactory* factory = directWriteFactory())
      factory->CreateTextAnalyzer(analysis.analyzer.out());
  }
  return analysis;
}

void leftToRight(size_t length, BidiLine& line) {
  line.rightToLeft = false;
  line.levels.assign(length, 0);
  line.order.resize(length);
  for (size_t i = 0; i < length; ++i) line.order[i] = static_cast<uint32_t>(i);
}

// Rule L1 on the resolved `levels` of `text`: a separator (a tab, or a paragraph separator),
// the blanks and isolate controls before it, and those at the end of the line take the
// paragraph's level.
// The characters left out of the resolution take the level of the one before them (the
// paragraph's at the start), and are reset with the blanks beside them.
void resetLevels(const std::u32string& text, uint8_t paragraph, std::vector<uint8_t>& levels) {
  auto leftOut = [&](size_t i) {
    return isEmbeddingControl(text[i]) || isBoundaryNeutral(text[i]);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (leftOut(i)) levels[i] = i == 0 ? paragraph : levels[i - 1];
  }
  // From the end: the blanks reset until a character that is no blank, which is reset itself
  // when it is a separator.
  bool resetting = true;
  for (size_t i = text.size(); i-- > 0;) {
    const char32_t c = text[i];
    if (isSeparator(c)) {
      levels[i] = paragraph;
      resetting = true;
    } else if (resetting && (isWhitespace(c) || isIsolateInitiator(c) ||
                             c == kPopDirectionalIsolate || leftOut(i))) {
      levels[i] = paragraph;
    } else {
      resetting = false;
    }
  }
}

// Rule L2: from the highest level down to the lowest odd one, each run of characters at that
// level or higher reversed.
void reorder(const std::vector<uint8_t>& levels, std::vector<uint32_t>& order) {
  order.resize(levels.size());
  for (size_t i = 0; i < levels.size(); ++i) order[i] = static_cast<uint32_t>(i);
  if (levels.empty()) return;
  const auto [lowest, highest] = std::minmax_element(levels.begin(), levels.end());
  // The lowest odd level at or above the line's lowest, whether present or not.
  const unsigned lowestOdd = *lowest | 1u;
  for (unsigned level = *highest; level >= lowestOdd; --level) {
    for (size_t i = 0; i < order.size();) {
      if (levels[order[i]] < level) {
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end < order.size() && levels[order[end]] >= level) ++end;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                   order.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
}

}  // namespace

bool needsReordering(char32_t c) {
  if (c < 0x590) return false;
  if (isEmbeddingControl(c) || isIsolateInitiator(c) || c == kPopDirectionalIsolate) return true;
  const Kind kind = kindOf(c);
  return kind == Kind::rightToLeft || kind == Kind::arabicNumber;
}

bool reorderLine(const std::u32string& text, BidiLine& line) {
  leftToRight(text.size(), line);
  if (text.empty()) return true;
  Analysis& analysis = threadAnalysis();
  if (!analysis.analyzer) return false;
  toUnits(text.data(), text.size(), analysis.units, analysis.characterOf);
  const bool rightToLeft = paragraphIsRightToLeft(text);
  const uint8_t paragraph = rightToLeft ? 1 : 0;
  const auto length = static_cast<UINT32>(analysis.units.size());
  analysis.unitLevels.assign(analysis.units.size(), paragraph);
  TextSource source(
      analysis.units.data(), length,
      rightToLeft ? DWRITE_READING_DIRECTION_RIGHT_TO_LEFT : DWRITE_READING_DIRECTION_LEFT_TO_RIGHT,
      L"");
  LevelSink sink(analysis.unitLevels);
  if (FAILED(analysis.analyzer->AnalyzeBidi(&source, 0, length, &sink))) return false;
  // A character's level is that of its first unit.
  for (size_t unit = analysis.units.size(); unit-- > 0;) {
    line.levels[analysis.characterOf[unit]] = analysis.unitLevels[unit];
  }
  line.rightToLeft = rightToLeft;
  resetLevels(text, paragraph, line.levels);
  reorder(line.levels, line.order);
  return true;
}

char32_t mirroredCharacter(char32_t c) {
  // The paired brackets, and the angle brackets and quotation marks, each beside its mirror.
  static constexpr std::pair<char32_t, char32_t> kPairs[] = {
      {0x0028, 0x0029}, {0x003C, 0x003E}, {0x005B, 0x005D}, {0x007B, 0x007D}, {0x00AB, 0x00BB},
      {0x0F3A, 0x0F3B}, {0x0F3C, 0x0F3D}, {0x169B, 0x169C}, {0x2039, 0x203A}, {0x2045, 0x2046},
      {0x207D, 0x207E}, {0x208D, 0x208E}, {0x2308, 0x2309}, {0x230A, 0x230B}, {0x2329, 0x232A},
      {0x2768, 0x2769}, {0x276A, 0x276B}, {0x276C, 0x276D}, {0x276E, 0x276F}, {0x2770, 0x2771},
      {0x2772, 0x2773}, {0x2774, 0x2775}, {0x27C5, 0x27C6}, {0x27E6, 0x27E7}, {0x27E8, 0x27E9},
      {0x27EA, 0x27EB}, {0x27EC, 0x27ED}, {0x27EE, 0x27EF}, {0x2983, 0x2984}, {0x2985, 0x2986},
      {0x2987, 0x2988}, {0x2989, 0x298A}, {0x298B, 0x298C}, {0x298D, 0x2990}, {0x298E, 0x298F},
      {0x2991, 0x2992}, {0x2993, 0x2994}, {0x2995, 0x2996}, {0x2997, 0x2998}, {0x29D8, 0x29D9},
      {0x29DA, 0x29DB}, {0x29FC, 0x29FD}, {0x2E22, 0x2E23}, {0x2E24, 0x2E25}, {0x2E26, 0x2E27},
      {0x2E28, 0x2E29}, {0x2E55, 0x2E56}, {0x2E57, 0x2E58}, {0x2E59, 0x2E5A}, {0x2E5B, 0x2E5C},
      {0x3008, 0x3009}, {0x300A, 0x300B}, {0x300C, 0x300D}, {0x300E, 0x300F}, {0x3010, 0x3011},
      {0x3014, 0x3015}, {0x3016, 0x3017}, {0x3018, 0x3019}, {0x301A, 0x301B}, {0xFE59, 0xFE5A},
      {0xFE5B, 0xFE5C}, {0xFE5D, 0xFE5E}, {0xFF08, 0xFF09}, {0xFF1C, 0xFF1E}, {0xFF3B, 0xFF3D},
      {0xFF5B, 0xFF5D}, {0xFF5F, 0xFF60}, {0xFF62, 0xFF63},
  };
  for (const auto& [first, second] : kPairs) {
    if (c == first) return second;
    if (c == second) return first;
  }
  return c;
}

}  // namespace kav
