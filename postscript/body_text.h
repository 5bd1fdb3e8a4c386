// A body line's text as a PostScript string, written in one pass: string delimiters escaped,
// tabs expanded to their stops, with the processor's kernels (blocks of 16 bytes compared at
// once, and on processors with SSSE3 spread around their backslashes by shuffles).
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "settings/print_settings.h"
#include "textio/byte_scan.h"
#include "textio/document_writer.h"
#include "textio/kernels.h"

namespace kav {

// 1 for the characters a PostScript string escapes with a backslash.
inline constexpr auto kEscaped = [] {
  std::array<unsigned char, 256> escaped{};
  escaped['('] = escaped[')'] = escaped['\\'] = 1;
  return escaped;
}();

// A body line being written: the next character, the end, the line's first character, the
// tab interval, and what the tabs before `p` added to its column.
struct LineText {
  const char* p;
  const char* end;
  const char* start;
  size_t interval;
  size_t widened;
};

/// Room for writing `left` characters of a body line: every byte takes at most two bytes of the
/// document, a tab at most 16 when the stops are no further apart (wider tabs are written
/// apart), a block of 16 is stored whole before its plain part is counted, 32 spaces are stored
/// for the tabs a line begins with, and the line's end (its number with -N).
inline size_t roomFor(size_t left, bool narrowTabs) {
  return (narrowTabs ? 18 : 2) * left + 96;
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KAV_SHUFFLES 1
// For each pattern of escaped characters among 8: where each byte of the escaped text comes
// from, 0 to 7 the characters, 8 a backslash; and the number of backslashes.
struct Spreads {
  alignas(16) unsigned char from[256][16];
  unsigned char backslashes[256];
};
inline constexpr Spreads kSpreads = [] {
  Spreads spreads{};
  for (unsigned escaped = 0; escaped < 256; ++escaped) {
    unsigned out = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((escaped >> i & 1) != 0) {
        spreads.from[escaped][out++] = 8;
        ++spreads.backslashes[escaped];
      }
      if (out < 16) spreads.from[escaped][out++] = static_cast<unsigned char>(i);
    }
  }
  return spreads;
}();

/// Stores the `count` (at most 16) characters at `p`, a backslash before those `escaped` marks,
/// at `o`, each half of the block spread by one shuffle. Returns the end of what it stored; up
/// to 32 bytes from `o` may be overwritten.
__attribute__((target("ssse3"))) inline char* spreadEscapes(const char* p, unsigned escaped,
                                                            size_t count, char* o) {
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i backslashes = _mm_set1_epi8('\\');
  unsigned low = escaped & 0xFF, high = escaped >> 8;
  __m128i first =
      _mm_shuffle_epi8(_mm_unpacklo_epi64(block, backslashes),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(kSpreads.from[low])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), first);
  o += (count < 8 ? count : 8) + kSpreads.backslashes[low];
  __m128i second =
      _mm_shuffle_epi8(_mm_unpackhi_epi64(block, backslashes),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(kSpreads.from[high])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), second);
  return o + (count > 8 ? count - 8 : 0) + kSpreads.backslashes[high];
}
#endif

/// Writes the rest of `line` at `o` (reserved in `out` for it), escaping parentheses and
/// backslashes and turning tabs into spaces, and returns the end of what it wrote. With
/// `kShuffled` a block of 16 characters without a tab is escaped by `spreadEscapes`.
template <bool kShuffled>
[[gnu::always_inline]] inline char* writeLineText(LineText& line, char* o, DocumentWriter& out) {
  const bool narrowTabs = line.interval <= 16;
  const char* p = line.p;
  const char* end = line.end;
  while (p < end) {
    unsigned escaped = matchesIn16<'(', ')', '\\'>(p);
    unsigned tabs = matchesIn16<'\t'>(p);
    size_t left = static_cast<size_t>(end - p);
    size_t block = left < 16 ? left : 16;
    unsigned inLine = block < 16 ? (1u << block) - 1 : 0xFFFF;
    escaped &= inLine;
    tabs &= inLine;
    unsigned mask = escaped | tabs;
    std::memcpy(o, p, 16);
    if (mask == 0) {
      p += block;
      o += block;
      continue;
    }
#if defined(KAV_SHUFFLES)
    if (kShuffled && tabs == 0) {
      o = spreadEscapes(p, escaped, block, o);
      p += block;
      continue;
    }
#endif
    // From the first special character on, a backslash is stored before every character and
    // kept only before the escaped ones, so that the escapes cost no branch.
    const char* blockEnd = p + block;
    size_t plain = static_cast<size_t>(__builtin_ctz(mask));
    p += plain;
    o += plain;
    for (; p < blockEnd; ++p) {
      char c = *p;
      if (c == '\t') {
        size_t column = static_cast<size_t>(p - line.start) + line.widened;
        size_t spaces = line.interval - column % line.interval;
        line.widened += spaces - 1;
        if (narrowTabs) {
          std::memset(o, ' ', 16);
          o += spaces;
        } else {
          out.commit(o);
          out.spaces(spaces);
          o = out.reserve(roomFor(static_cast<size_t>(end - p), narrowTabs));
        }
        continue;
      }
      *o = '\\';
      o += kEscaped[static_cast<unsigned char>(c)];
      *o++ = c;
    }
  }
  return o;
}

/// Writes a body line of bytes to `out`: "(", the text of `segment` (a newline at most at its
/// end, 16 readable bytes after it) with its newline dropped, its tabs expanded to the tab stops
/// (counted on the text before escaping) and a backslash before every "(", ")" and "\\", then
/// the `tailLength` bytes of `tail` (") putl\r\n", say), all in one pass; with `kShuffled` as in
/// `writeLineText`. Returns the columns the text takes.
template <bool kShuffled>
[[gnu::always_inline]] inline size_t writePlainLine(std::string_view segment, DocumentWriter& out,
                                                    const char* tail = ") putl\r\n",
                                                    size_t tailLength = 8) {
  if (!segment.empty() && segment.back() == '\n') segment.remove_suffix(1);
  LineText line{segment.data(), segment.data() + segment.size(), segment.data(),
                static_cast<size_t>(printSettings.tabInterval), 0};
  const bool narrowTabs = line.interval <= 16;
  char* o = out.reserve(roomFor(segment.size(), narrowTabs));
  *o++ = '(';
  // The tabs a line begins with (indentation) each give a whole interval of spaces: up to 32
  // of them are stored at once, without a branch for each tab.
  if (narrowTabs && line.p < line.end) {
    unsigned tabs = matchesIn16<'\t'>(line.p);
    size_t left = static_cast<size_t>(line.end - line.p);
    if (left < 16) tabs &= (1u << left) - 1;
    size_t leading = static_cast<size_t>(__builtin_ctz(~tabs));
    size_t spaces = leading * line.interval;
    if (spaces <= 32) {
      std::memset(o, ' ', 32);
      o += spaces;
      line.p += leading;
      line.widened = spaces - leading;
    }
  }
  o = writeLineText<kShuffled>(line, o, out);
  std::memcpy(o, tail, tailLength);
  out.commit(o + tailLength);
  return segment.size() + line.widened;
}

/// Writes `text` to `out` (anything with `write(std::string_view)`) with a backslash before
/// every "(", ")" and "\", and each line feed, carriage return and form feed as "\n", "\r" and
/// "\f": the same characters in the string, and the string on one line of the document (body
/// lines hold none of the three; titles and names may).
template <class Out>
void escapeText(std::string_view text, Out& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (true) {
    const char* special = findFirstOf<'(', ')', '\\', '\n', '\r', '\f'>(p, end);
    out.write(std::string_view(p, static_cast<size_t>(special - p)));
    if (special == end) return;
    char c = *special;
    const char escaped[2] = {'\\', c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\f' ? 'f' : c};
    out.write(std::string_view(escaped, 2));
    p = special + 1;
  }
}

/// Whether blocks can be spread by shuffles on this processor.
inline bool haveShuffles() {
  return kernels().ssse3;
}

}  // namespace kav
