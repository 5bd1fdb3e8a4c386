// The Unicode character data the text decoding needs: canonical composition (NFC) and the
// combining class of a character. One implementation per host library.
#pragma once

#include <string>

namespace kav {

/// Replaces `characters` (each at most U+10FFFF) with their Normalization Form C: a letter and
/// the combining marks that compose with it become one character. Characters below U+0300 are
/// never changed by it, so a caller may skip text made only of them.
void normalizeToNfc(std::u32string& characters);

/// False when `c` is left as it is by NFC whatever stands around it; true when it may change or
/// combine with the character before it (a combining mark, a character with a canonical
/// decomposition, a Hangul jamo). Always false below U+0300.
bool mayChangeUnderNfc(char32_t c);

/// The canonical combining class of `c`: 0 for a character that starts a combining sequence,
/// above 0 for a combining mark that belongs to the character before it.
int combiningClass(char32_t c);

}  // namespace kav
