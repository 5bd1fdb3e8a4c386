/*
 * Decides whether a buffer holds only plain text, with the widest registers that kernels() offers.
 * Whole blocks are folded into one accumulator, judged once after the loop, and leftover bytes go
 * through isPlainByte. The block tests must accept exactly what isPlainByte accepts, or the answer
 * would vary with size and processor.
 */
#include "textio/byte_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "textio/kernels.h"

namespace kav {
namespace {

/// Whether the byte `c` is plain text, for the bytes that the block scans leave over.
bool isPlainByte(unsigned char c) {
  return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\f';
}

#if defined(__x86_64__) || defined(__i386__)
// Compiled for AVX2 whatever the build flags, so call it only after checking that the processor
// has it.
__attribute__((target("avx2"))) bool isPlainTextWide(const char* p, size_t size) {
  const char* end = p + size;
  __m256i odd = _mm256_setzero_si256();
  for (; end - p >= 32; p += 32) {
    __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // The comparison is signed, so bytes from 0x80 up also fall below 0x20: 0xE9 counts as -23.
    __m256i unusual = _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), block),
                                      _mm256_cmpeq_epi8(block, _mm256_set1_epi8(0x7F)));
    __m256i layout =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('\t')),
                                        _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\n'))),
                        _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\f')));
    // Drops the hits for tab, newline and form feed; a carriage return stays odd.
    odd = _mm256_or_si256(odd, _mm256_andnot_si256(layout, unusual));
  }
  if (!_mm256_testz_si256(odd, odd)) return false;
  for (; p < end; ++p) {
    if (!isPlainByte(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}
#endif

}  // namespace

bool isPlainText(const char* p, size_t size) {
  const Kernels& offered = kernels();
#if defined(__x86_64__) || defined(__i386__)
  if (offered.avx2) return isPlainTextWide(p, size);
#endif
  const char* end = p + size;
#if defined(__SSE2__)
  __m128i odd = _mm_setzero_si128();
  // Without sse2 the byte loop below takes the whole range; with it, 40 bytes make two blocks and
  // 8 leftovers.
  for (; offered.sse2 && end - p >= 16; p += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i unusual = _mm_or_si128(_mm_cmplt_epi8(block, _mm_set1_epi8(0x20)),
                                   _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7F)));
    __m128i layout = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')),
                                               _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))),
                                  _mm_cmpeq_epi8(block, _mm_set1_epi8('\f')));
    odd = _mm_or_si128(odd, _mm_andnot_si128(layout, unusual));
  }
  if (_mm_movemask_epi8(odd) != 0) return false;
#endif
  for (; p < end; ++p) {
    if (!isPlainByte(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

}  // namespace kav
