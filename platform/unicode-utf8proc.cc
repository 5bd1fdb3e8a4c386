// The Unicode character data from utf8proc.
#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/unicode.h"

namespace kav {
namespace {

// kNfcBlockOf, one entry per 256 characters, and kNfcBlocks, the bitmaps it points to: the
// characters marked by the NFC quick check that unicode-utf8proc-generator.cc derives.
#include "platform/nfc_quick_check.inc"

}  // namespace

void normalizeToNfc(std::u32string& characters) {
  // utf8proc composes only what it decomposed and ordered itself, and it decomposes UTF-8:
  // the characters are written out as UTF-8 first. The buffers are the call's own: one kept
  // by a thread would need a destructor registered with the thread, which glibc cannot do
  // when memory runs out, and aborts.
  std::vector<utf8proc_uint8_t> bytes(characters.size() * 4);
  std::vector<utf8proc_int32_t> decomposed;
  size_t used = 0;
  for (char32_t c : characters) {
    used += static_cast<size_t>(
        utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), bytes.data() + used));
  }
  const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
  if (decomposed.size() < characters.size() * 2 + 16) decomposed.resize(characters.size() * 2 + 16);
  utf8proc_ssize_t length = 0;
  while (true) {
    length =
        utf8proc_decompose(bytes.data(), static_cast<utf8proc_ssize_t>(used), decomposed.data(),
                           static_cast<utf8proc_ssize_t>(decomposed.size()), options);
    if (length < 0) return;  // not valid UTF-8: cannot happen for characters up to U+10FFFF
    if (static_cast<size_t>(length) <= decomposed.size()) break;
    decomposed.resize(static_cast<size_t>(length));
  }
  // utf8proc takes U+11A7, a medial vowel, for the first trailing consonant and composes it
  // into an LV syllable, where it is lost. It composes with nothing, and nothing that follows
  // it composes across it: the text is composed in the pieces it separates.
  utf8proc_int32_t* const start = decomposed.data();
  utf8proc_int32_t* const end = start + length;
  utf8proc_int32_t* composed = start;
  for (utf8proc_int32_t* piece = start; piece < end;) {
    utf8proc_int32_t* stop = std::find(piece, end, 0x11A7);
    if (stop > piece) {
      utf8proc_ssize_t pieceLength = utf8proc_normalize_utf32(
          piece, stop - piece, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
      if (pieceLength < 0) return;
      if (composed != piece) std::copy(piece, piece + pieceLength, composed);
      composed += pieceLength;
    }
    if (stop < end) *composed++ = *stop++;
    piece = stop;
  }
  characters.assign(start, composed);
}

bool mayChangeUnderNfc(char32_t c) {
  if (c >= 0x110000) return false;
  const uint64_t* block = kNfcBlocks[kNfcBlockOf[c >> 8]];
  return (block[(c >> 6) & 3] >> (c & 63)) & 1;
}

int characterColumns(char32_t c) {
  if (c < 0x300 || c >= 0x110000) return 1;
  const auto character = static_cast<utf8proc_int32_t>(c);
  if (utf8proc_get_property(character)->ignorable) return -1;
  return utf8proc_charwidth(character);
}

int combiningClass(char32_t c) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->combining_class;
}

bool graphemeBreakBetween(char32_t before, char32_t after) {
  const auto a = static_cast<utf8proc_int32_t>(before);
  const auto b = static_cast<utf8proc_int32_t>(after);
  if (before < 0x110000 && after < 0x110000 && utf8proc_get_property(a)->combining_class == 9 &&
      utf8proc_category(b) == UTF8PROC_CATEGORY_LO && (before >> 7) == (after >> 7)) {
    return false;  // a consonant after a virama of its script
  }
  return utf8proc_grapheme_break(a, b);
}

std::u32string canonicalDecomposition(char32_t c) {
  utf8proc_int32_t parts[16];
  int last = 0;
  utf8proc_ssize_t length = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), parts, 16,
                                                    UTF8PROC_DECOMPOSE, &last);
  if (length <= 0 || length > 16) return std::u32string(1, c);
  std::u32string text;
  for (utf8proc_ssize_t i = 0; i < length; ++i) text += static_cast<char32_t>(parts[i]);
  return text;
}

}  // namespace kav
