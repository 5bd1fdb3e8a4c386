// The Unicode character data the text decoding needs: canonical composition (NFC) and the
// combining class of a character. One implementation per host library.
#pragma once

#include <string>

namespace kav {

/// Replaces `characters` (each at most U+10FFFF) with their Normalization Form C: a letter and
/// the combining marks that compose with it become one character. Characters below U+0300 are
/// never changed by it, so a caller may skip text made only of them.
void normalizeToNfc(std::u32string& characters);

/// True when `c` may make NFC change a text it stands in: a combining mark of a class above 0
/// (which canonical ordering may move), a character that never occurs in NFC (a singleton, an
/// excluded composition, a decomposition that begins with a combining mark), or one that may
/// compose with the character before it (a Hangul medial vowel or trailing consonant, a vowel
/// sign such as U+0BBE). A text in which no character is marked is its own NFC, so
/// `normalizeToNfc` may be skipped for it; a precomposed letter such as U+03AC is not marked,
/// and the mark that would follow it is. Always false below U+0300. The Windows variant marks
/// every character that NFC decomposition changes or that is a mark, Hangul jamo included: more
/// than needed.
bool mayChangeUnderNfc(char32_t c);

/// The columns that `c` takes on a terminal's grid: 2 for an East Asian wide or fullwidth
/// character, 0 for a mark that rides on the character before it, -1 for a character that shows
/// nothing of its own (a variation selector, a joiner, another default-ignorable character),
/// 1 otherwise. Always 1 below U+0300.
int characterColumns(char32_t c);

/// The canonical decomposition of `c` (its characters in canonical order), or `c` alone when it
/// has none.
std::u32string canonicalDecomposition(char32_t c);

/// Whether a text may break between `before` and `after` as the extended grapheme clusters of
/// Unicode part it, and not after a virama that joins two consonants into a conjunct.
bool graphemeBreakBetween(char32_t before, char32_t after);

/// The canonical combining class of `c`: 0 for a character that starts a combining sequence,
/// above 0 for a combining mark that belongs to the character before it.
int combiningClass(char32_t c);

}  // namespace kav
