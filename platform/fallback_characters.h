// The characters that no system face is chosen for, whatever the host's font service.
#pragma once

namespace kav {

/// Whether `c` has no glyph that a face shares with the text: controls, surrogates, private-use
/// characters, noncharacters and values beyond Unicode. A font's glyph for them is its own.
inline bool hasNoSharedGlyph(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return true;  // controls
  if (c >= 0xD800 && c < 0xE000) return true;             // surrogates
  if (c >= 0xE000 && c < 0xF900) return true;             // private use
  if (c >= 0xFDD0 && c < 0xFDF0) return true;             // noncharacters
  if ((c & 0xFFFE) == 0xFFFE) return true;                // U+xxFFFE, U+xxFFFF
  if (c >= 0xF0000) return true;                          // private-use planes, beyond
  return false;
}

}  // namespace kav
