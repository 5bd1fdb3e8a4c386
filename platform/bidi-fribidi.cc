// The Unicode Bidirectional Algorithm through FriBidi, linked into the program.
#include <fribidi.h>

#include "platform/bidi.h"

namespace kav {

// Characters below U+0590, where the Hebrew block begins, are answered without a table lookup.
// Beyond that, the right-to-left letters, Arabic numbers and the explicit embedding, override and
// isolate controls count, while European digits and neutrals do not.
bool needsReordering(char32_t c) {
  if (c < 0x590) return false;
  switch (fribidi_get_bidi_type(c)) {
    case FRIBIDI_TYPE_RTL:
    case FRIBIDI_TYPE_AL:
    case FRIBIDI_TYPE_AN:
    case FRIBIDI_TYPE_LRE:
    case FRIBIDI_TYPE_RLE:
    case FRIBIDI_TYPE_LRO:
    case FRIBIDI_TYPE_RLO:
    case FRIBIDI_TYPE_PDF:
    case FRIBIDI_TYPE_LRI:
    case FRIBIDI_TYPE_RLI:
    case FRIBIDI_TYPE_FSI:
    case FRIBIDI_TYPE_PDI:
      return true;
    default:
      return false;
  }
}

bool reorderLine(const std::u32string& text, BidiLine& line) {
  const auto length = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  std::vector<FriBidiStrIndex> map(text.size());
  const auto* characters = reinterpret_cast<const FriBidiChar*>(text.data());
  // The line starts as plain left-to-right text, each character in its own place, so a caller that
  // gets false still holds a usable order.
  line.levels.assign(text.size(), 0);
  line.order.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) line.order[i] = static_cast<uint32_t>(i);
  line.rightToLeft = false;
  if (text.empty()) return true;
  fribidi_get_bidi_types(characters, length, types.data());
  fribidi_get_bracket_types(characters, length, types.data(), brackets.data());
  // Neutral asks for the direction of the first strong character, outside isolates (P2, P3).
  FriBidiParType direction = FRIBIDI_PAR_ON;
  // Zero means failure, since success returns the highest level plus one. The call also replaces
  // `direction` with the one it resolved.
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction,
                                          levels.data()) == 0) {
    return false;
  }
  // FriBidi permutes this map along with the line, so it must start as the identity. For "a"
  // followed by two Hebrew letters, the levels 0, 1, 1 turn 0, 1, 2 into 0, 2, 1.
  for (FriBidiStrIndex i = 0; i < length; ++i) map[static_cast<size_t>(i)] = i;
  // Marks stay after their base in a right-to-left run: the shaper takes them in logical order.
  if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT & ~FRIBIDI_FLAG_REORDER_NSM, types.data(),
                           length, 0, direction, levels.data(), nullptr, map.data()) == 0) {
    return false;
  }
  line.rightToLeft = FRIBIDI_IS_RTL(direction);
  for (size_t i = 0; i < text.size(); ++i) {
    // Copied only now because the reordering also resets the levels of trailing blanks. Levels
    // stay below 128, so a byte holds them.
    line.levels[i] = static_cast<uint8_t>(levels[i]);
    line.order[i] = static_cast<uint32_t>(map[i]);
  }
  return true;
}

char32_t mirroredCharacter(char32_t c) {
  FriBidiChar mirrored = c;
  return fribidi_get_mirror_char(c, &mirrored) ? static_cast<char32_t>(mirrored) : c;
}

}  // namespace kav
