// The Unicode character data from the system: NormalizeString for the composition, and the
// canonical reordering it performs for the combining classes (Windows has no call that reports
// a class itself).
#include <windows.h>

#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/unicode.h"

namespace kav {
namespace {

std::wstring toUtf16(const std::u32string& characters) {
  std::wstring text;
  text.reserve(characters.size());
  for (char32_t c : characters) {
    if (c >= 0x10000) {
      text += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      text += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      text += static_cast<wchar_t>(c);
    }
  }
  return text;
}

std::u32string toUtf32(const std::wstring& text) {
  std::u32string characters;
  characters.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    characters += c;
  }
  return characters;
}

/// `text` in the normalization form `form`; `text` itself when the system refuses it.
std::wstring normalized(NORM_FORM form, const std::wstring& text) {
  if (text.empty()) return text;
  int size = NormalizeString(form, text.data(), static_cast<int>(text.size()), nullptr, 0);
  for (int attempt = 0; attempt < 4 && size > 0; ++attempt) {
    std::wstring result(static_cast<size_t>(size), L'\0');
    int length =
        NormalizeString(form, text.data(), static_cast<int>(text.size()), result.data(), size);
    if (length > 0) {
      result.resize(static_cast<size_t>(length));
      return result;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    size = -length;  // the system's better estimate
  }
  return text;
}

// One mark of every combining class in use, in rising order of class.
struct ClassMark {
  int combiningClass;
  char32_t mark;
};
constexpr ClassMark kClassMarks[] = {
    {1, 0x0334},    {6, 0x16FF0},  {7, 0x093C},   {8, 0x3099},   {9, 0x094D},   {10, 0x05B0},
    {11, 0x05B1},   {12, 0x05B2},  {13, 0x05B3},  {14, 0x05B4},  {15, 0x05B5},  {16, 0x05B6},
    {17, 0x05B7},   {18, 0x05B8},  {19, 0x05B9},  {20, 0x05BB},  {21, 0x05BC},  {22, 0x05BD},
    {23, 0x05BF},   {24, 0x05C1},  {25, 0x05C2},  {26, 0xFB1E},  {27, 0x064B},  {28, 0x064C},
    {29, 0x064D},   {30, 0x064E},  {31, 0x064F},  {32, 0x0650},  {33, 0x0651},  {34, 0x0652},
    {35, 0x0670},   {36, 0x0711},  {84, 0x0C55},  {91, 0x0C56},  {103, 0x0E38}, {107, 0x0E48},
    {118, 0x0EB8},  {122, 0x0EC8}, {129, 0x0F71}, {130, 0x0F72}, {132, 0x0F74}, {202, 0x0327},
    {214, 0x1DCE},  {216, 0x031B}, {218, 0x302A}, {220, 0x0316}, {222, 0x302D}, {224, 0x302E},
    {226, 0x1D16D}, {228, 0x302B}, {230, 0x0300}, {232, 0x302C}, {233, 0x035C}, {234, 0x035D},
    {240, 0x0345},
};

/// True when canonical ordering puts `c` before `mark` when it follows it: `c` is a combining
/// mark of a lower class than `mark`'s.
bool ordersBefore(char32_t c, char32_t mark) {
  // A base letter first, so that neither stands at the start of the text.
  std::u32string pair = {U'a', mark, c};
  std::u32string result = toUtf32(normalized(NormalizationD, toUtf16(pair)));
  return result.size() == 3 && result[1] == c;
}

/// The canonical combining class of `c` (U+0300 or above), found by where canonical ordering
/// puts it among marks of known classes.
int classByOrdering(char32_t c) {
  // The classes below `c`'s do not let it move before their marks; the first that does is
  // above it. `c`'s own class is then the last one that did not.
  int found = 0;
  for (const ClassMark& probe : kClassMarks) {
    if (probe.mark == c) return probe.combiningClass;
    if (ordersBefore(c, probe.mark)) break;
    found = probe.combiningClass;
  }
  // A character that no mark lets pass is a starter, unless it passes nothing because its class
  // is the highest; such a character is one of the marks above.
  return found == kClassMarks[std::size(kClassMarks) - 1].combiningClass ? 0 : found;
}

}  // namespace

void normalizeToNfc(std::u32string& characters) {
  characters = toUtf32(normalized(NormalizationC, toUtf16(characters)));
}

int combiningClass(char32_t c) {
  if (c < 0x300) return 0;
  // The classes found so far, shared by the threads that format text.
  static std::mutex mutex;
  static std::unordered_map<char32_t, int> known;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = known.find(c);
    if (it != known.end()) return it->second;
  }
  int found = classByOrdering(c);
  std::lock_guard<std::mutex> lock(mutex);
  known.emplace(c, found);
  return found;
}

bool mayChangeUnderNfc(char32_t c) {
  if (c < 0x300) return false;
  if (c >= 0x1100 && c < 0x1200) return true;  // Hangul jamo compose into syllables
  std::wstring text = toUtf16(std::u32string(1, c));
  WORD types[2] = {};
  GetStringTypeW(CT_CTYPE3, text.data(), static_cast<int>(text.size()), types);
  if ((types[0] & (C3_NONSPACING | C3_VOWELMARK | C3_DIACRITIC)) != 0) return true;
  return normalized(NormalizationD, text) != text || combiningClass(c) != 0;
}

int characterColumns(char32_t c) {
  if (c < 0x300 || c >= 0x110000) return 1;
  // The default-ignorable characters: joiners, marks of direction, variation selectors, tags.
  if (c == 0x034F || (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5) ||
      (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
      (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
      (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
      (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
      (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF)) {
    return -1;
  }
  // The planes of ideographs and the blocks of emoji shown in their own presentation.
  if ((c >= 0x20000 && c <= 0x3FFFD) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x1F900 && c <= 0x1F9FF)) {
    return 2;
  }
  std::wstring text = toUtf16(std::u32string(1, c));
  WORD types[2] = {};
  GetStringTypeW(CT_CTYPE3, text.data(), static_cast<int>(text.size()), types);
  if ((types[0] & C3_NONSPACING) != 0) return 0;
  if ((types[0] & (C3_FULLWIDTH | C3_IDEOGRAPH)) != 0) return 2;
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6)) {
    return 2;
  }
  return 1;
}

bool graphemeBreakBetween(char32_t, char32_t after) {
  return after < 0x300 || (combiningClass(after) == 0 && characterColumns(after) != 0);
}

std::u32string canonicalDecomposition(char32_t c) {
  std::u32string text = toUtf32(normalized(NormalizationD, toUtf16(std::u32string(1, c))));
  return text.empty() ? std::u32string(1, c) : text;
}

}  // namespace kav
