// The Unicode Bidirectional Algorithm for one line of text: its paragraph direction from its
// first strong character, the embedding level of each character, and the order in which the
// characters stand on the line. One implementation per host library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kav {

/// Whether `c` makes a line need the algorithm: a right-to-left letter (Hebrew, Arabic, Syriac,
/// Thaana, N'Ko...), an Arabic number sign, or an explicit embedding, override or isolate
/// control or mark. Always false below U+0590.
bool needsReordering(char32_t c);

/// A line laid out by the algorithm.
struct BidiLine {
  bool rightToLeft = false;     // the paragraph direction (rules P2 and P3)
  std::vector<uint8_t> levels;  // by character, its resolved embedding level (after L1)
  std::vector<uint32_t> order;  // the characters' indices in the order they stand on the line,
                                // left to right (rules L1 and L2)
};

/// Lays out `text`, one line that is its own paragraph. A line with no strong character is
/// left to right. False when the host has no implementation of the algorithm (`line` then
/// holds the text left to right, in logical order).
bool reorderLine(const std::u32string& text, BidiLine& line);

/// The character that mirrors `c` in a right-to-left run (a parenthesis for the other), or `c`
/// itself.
char32_t mirroredCharacter(char32_t c);

}  // namespace kav
