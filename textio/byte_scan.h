// Scans for a few byte values, 16 bytes at a time where the processor allows.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kav {

/// A bit for each of the 16 bytes at `p` that is one of `kBytes`.
template <char... kBytes>
inline unsigned matchesIn16(const char* p) {
#if defined(__SSE2__)
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hits = _mm_setzero_si128();
  ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(kBytes)))), ...);
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
#else
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (((p[i] == kBytes) || ...)) mask |= 1u << i;
  }
  return mask;
#endif
}

/// `newlinesIn64` a byte at a time.
inline uint64_t newlinesIn64Bytes(const char* p, bool& stops) {
  uint64_t newlines = 0;
  stops = false;
  for (unsigned i = 0; i < 64; ++i) {
    if (p[i] == '\n') newlines |= uint64_t{1} << i;
    if (p[i] == '\0' || p[i] == '\f') stops = true;
  }
  return newlines;
}

/// A bit for each newline of the 64 bytes at `p`; `stops` true when they hold a NUL or a form
/// feed.
inline uint64_t newlinesIn64(const char* p, bool& stops) {
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i formFeed = _mm_set1_epi8('\f');
  const __m128i zero = _mm_setzero_si128();
  uint64_t newlines = 0;
  __m128i stopHits = zero;
  for (unsigned i = 0; i < 64; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    newlines |= uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline)))}
                << i;
    stopHits = _mm_or_si128(
        stopHits, _mm_or_si128(_mm_cmpeq_epi8(block, zero), _mm_cmpeq_epi8(block, formFeed)));
  }
  stops = _mm_movemask_epi8(stopHits) != 0;
  return newlines;
#else
  return newlinesIn64Bytes(p, stops);
#endif
}

#if defined(__x86_64__) || defined(__i386__)
#define KAV_WIDE_NEWLINES 1
/// `newlinesIn64` with the 32-byte registers of AVX2, for a caller compiled for AVX2 (whose
/// processors all count bits).
__attribute__((target("avx2,popcnt"))) inline uint64_t newlinesIn64Wide(const char* p,
                                                                        bool& stops) {
  const __m256i newline = _mm256_set1_epi8('\n');
  const __m256i formFeed = _mm256_set1_epi8('\f');
  const __m256i zero = _mm256_setzero_si256();
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  uint64_t newlines =
      uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, newline)))} |
      uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, newline)))} << 32;
  __m256i hits = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(low, formFeed)),
      _mm256_or_si256(_mm256_cmpeq_epi8(high, zero), _mm256_cmpeq_epi8(high, formFeed)));
  stops = !_mm256_testz_si256(hits, hits);
  return newlines;
}
#endif

/// The number of bits set in `bits` (without a call where the processor lacks an instruction
/// for it).
inline unsigned countBits(uint64_t bits) {
#if defined(__POPCNT__)
  return static_cast<unsigned>(__builtin_popcountll(bits));
#else
  bits -= (bits >> 1) & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<unsigned>((bits * 0x0101010101010101) >> 56);
#endif
}

/// A bit for each of the 16 bytes at `p` that is below 0x20 or from 0x7F up.
inline unsigned controlsOrHighIn16(const char* p) {
#if defined(__SSE2__)
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hits = _mm_or_si128(_mm_cmplt_epi8(block, _mm_set1_epi8(0x20)),
                              _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7F)));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
#else
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c >= 0x7F) mask |= 1u << i;
  }
  return mask;
#endif
}

/// The 16 bytes at `p` as UTF-8: `leads` has a bit for each lead byte of a two-byte sequence
/// (0xC2 to 0xDF), `trails` for each continuation byte (0x80 to 0xBF), `high` for each byte
/// from 0x80 up.
inline void utf8BytesIn16(const char* p, unsigned& leads, unsigned& trails, unsigned& high) {
#if defined(__SSE2__)
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // As signed bytes: continuations are -128 to -65, two-byte leads -62 to -33.
  trails = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, _mm_set1_epi8(-64))));
  leads = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
      _mm_cmpgt_epi8(block, _mm_set1_epi8(-63)), _mm_cmplt_epi8(block, _mm_set1_epi8(-32)))));
  high = static_cast<unsigned>(_mm_movemask_epi8(block));
#else
  leads = trails = high = 0;
  for (unsigned i = 0; i < 16; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) high |= 1u << i;
    if (c >= 0x80 && c <= 0xBF) trails |= 1u << i;
    if (c >= 0xC2 && c <= 0xDF) leads |= 1u << i;
  }
#endif
}

/// True when the `size` bytes at `p` are all printable ASCII (0x20 to 0x7E), tabs, newlines or
/// form feeds: text that every text encoding shows as its bytes. Reads only those bytes; meant
/// for whole blocks of input (32 bytes at a time where the processor has AVX2).
bool isPlainText(const char* p, size_t size);

/// The first byte of [`p`, `end`) that is one of `kBytes`, or `end`.
template <char... kBytes>
inline const char* findFirstOf(const char* p, const char* end) {
  for (; end - p >= 16; p += 16) {
    if (unsigned mask = matchesIn16<kBytes...>(p)) return p + __builtin_ctz(mask);
  }
  for (; p < end; ++p) {
    if (((*p == kBytes) || ...)) return p;
  }
  return end;
}

/// The same for a range followed by 16 bytes that may be read.
template <char... kBytes>
inline const char* findFirstOfPadded(const char* p, const char* end) {
  while (p < end) {
    unsigned mask = matchesIn16<kBytes...>(p);
    if (end - p < 16) mask &= (1u << (end - p)) - 1;
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
  return end;
}

}  // namespace kav
