// The Unicode character data from utf8proc.
#include <utf8proc.h>

#include <vector>

#include "platform/unicode.h"

namespace kav {

void normalizeToNfc(std::u32string& characters) {
  // utf8proc composes only what it decomposed and ordered itself, and it decomposes UTF-8:
  // the characters are written out as UTF-8 first. Both buffers are kept for the next call.
  thread_local std::vector<utf8proc_uint8_t> bytes;
  thread_local std::vector<utf8proc_int32_t> decomposed;
  bytes.resize(characters.size() * 4);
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
  length =
      utf8proc_normalize_utf32(decomposed.data(), length,
                               static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0) return;
  characters.assign(decomposed.begin(), decomposed.begin() + length);
}

bool mayChangeUnderNfc(char32_t c) {
  if (c < 0x300) return false;
  if (c >= 0x1100 && c < 0x1200) return true;  // Hangul jamo compose into syllables
  const utf8proc_property_t* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
  return property->combining_class != 0 || property->category == UTF8PROC_CATEGORY_MN ||
         property->category == UTF8PROC_CATEGORY_MC || property->category == UTF8PROC_CATEGORY_ME ||
         (property->decomp_seqindex != UINT16_MAX && property->decomp_type == 0);
}

int combiningClass(char32_t c) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->combining_class;
}

}  // namespace kav
