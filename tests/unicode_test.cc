// The NFC quick check of the utf8proc variant, held against what NFC does to every character:
// alone, after a letter or a Hangul syllable, before one, and among combining marks.

#include "platform/unicode.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kav {
namespace {

std::u32string nfc(std::u32string text) {
  normalizeToNfc(text);
  return text;
}

bool changes(const std::u32string& text) {
  return nfc(text) != text;
}

std::string hex(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

/// Every assigned character (a private-use one included), surrogates left out.
std::vector<char32_t> assignedCharacters() {
  std::vector<char32_t> characters;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    if (utf8proc_category(static_cast<utf8proc_int32_t>(c)) != UTF8PROC_CATEGORY_CN) {
      characters.push_back(c);
    }
  }
  return characters;
}

/// The canonical decomposition of `c` (itself when it has none), by NFD.
std::u32string nfd(char32_t c) {
  utf8proc_int32_t characters[32];
  int boundary = 0;
  utf8proc_ssize_t length = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), characters,
                                                    32, UTF8PROC_DECOMPOSE, &boundary);
  return std::u32string(characters, characters + length);
}

constexpr char32_t kHangulLv = 0xAC00;       // GA, a syllable without a trailing consonant
constexpr char32_t kHangulLeading = 0x1100;  // KIYEOK, a leading consonant
constexpr char32_t kAlpha = 0x03B1;

TEST(NfcQuickCheck, MarksExactlyWhatNfcMayChange) {
  // What NFC may change, found by normalising: a character that NFC changes alone; one that
  // canonical ordering moves past a mark of the highest class (240) or a mark of the lowest (1)
  // past it; one that composes with a text before it, which is where the decomposition of a
  // character that composes back puts it.
  std::vector<char32_t> assigned = assignedCharacters();
  std::vector<bool> expected(0x110000, false);
  for (char32_t c : assigned) {
    if (changes({c}) || changes({U'q', 0x0345, c}) || changes({U'q', c, 0x0334})) {
      expected[c] = true;
    }
    std::u32string decomposition = nfd(c);
    if (decomposition.size() < 2 || nfc(decomposition) != std::u32string{c}) continue;
    for (size_t split = 1; split < decomposition.size(); ++split) {
      std::u32string before = nfc(decomposition.substr(0, split));
      char32_t next = decomposition[split];
      if (changes(before + next)) expected[next] = true;
    }
  }
  int marked = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    EXPECT_EQ(mayChangeUnderNfc(c), expected[c]) << hex(c);
    marked += mayChangeUnderNfc(c);
  }
  // Below U+0300 nothing is marked, and the precomposed Greek and Cyrillic letters are not.
  for (char32_t c = 0; c < 0x300; ++c) ASSERT_FALSE(mayChangeUnderNfc(c)) << hex(c);
  for (char32_t c : {0x03AC, 0x03AD, 0x03CC, 0x0439, 0x0451, 0x0407, 0x00E9, 0xAC00, 0xAC01}) {
    EXPECT_FALSE(mayChangeUnderNfc(c)) << hex(c);
  }
  // Each kind the rule names: marks of a class above 0, a singleton, an excluded composition,
  // non-starter decompositions, Hangul medial vowels and trailing consonants, a vowel sign of
  // class 0 that composes with the letter before it.
  for (char32_t c : {0x0301, 0x0345, 0x0334, 0x212B, 0x1F71, 0x0958, 0x2ADC, 0x0344, 0x0F73, 0x1161,
                     0x1175, 0x11A8, 0x11C2, 0x0BBE, 0x0DCF}) {
    EXPECT_TRUE(mayChangeUnderNfc(c)) << hex(c);
  }
  EXPECT_GT(marked, 1000);
}

TEST(NfcQuickCheck, UnmarkedCharactersStayInEveryContext) {
  // A character that is not marked stays what it is alone, after a letter that composes with
  // many marks, after a Hangul syllable or leading consonant, and before a letter. (A mark
  // after it may compose with it, as U+030A after A gives U+00C5, but such a mark is marked
  // itself: the test above holds every character that composes with a text before it.)
  const char32_t before[] = {U'a', U'A', kAlpha, 0x0439, kHangulLv, kHangulLeading};
  const char32_t after[] = {U'a', kAlpha, kHangulLv};
  for (char32_t c : before) ASSERT_FALSE(mayChangeUnderNfc(c)) << hex(c);
  for (char32_t c : assignedCharacters()) {
    if (mayChangeUnderNfc(c)) continue;
    ASSERT_FALSE(changes({c})) << hex(c);
    for (char32_t b : before) ASSERT_FALSE(changes({b, c})) << hex(b) << " " << hex(c);
    for (char32_t a : after) ASSERT_FALSE(changes({c, a})) << hex(c) << " " << hex(a);
  }
}

}  // namespace
}  // namespace kav
