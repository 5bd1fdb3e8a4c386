// The glyphs that a face's glyph substitutions (its `GSUB` table) can make of a set of
// characters: contextual forms, ligatures, conjuncts. A shaped text shows them although no
// character maps to them, so a subset keeps them, and each gets a name from which its text can
// be read back: `uni0628` for a character's own glyph, `uni0628.fina` for one of its forms,
// `uni0644_uni0627` for a ligature.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kav {

/// What a glyph of the closure shows: the characters it stands for (empty when no name can say
/// them, as for the second glyph of a character split in two) and its name.
struct ClosureGlyph {
  std::u32string text;
  std::string name;
};

/// The closure of `characters` (each character -> its glyph in the face by `cmap`) under every
/// single, multiple, ligature and reverse-chaining substitution of the face's `GSUB` table
/// `gsub`, by glyph id in the face, the characters' own glyphs among them. Each name is unique.
/// A malformed table adds nothing beyond the characters' glyphs.
std::map<unsigned, ClosureGlyph> substitutionClosure(std::string_view gsub,
                                                     const std::map<char32_t, unsigned>& characters,
                                                     unsigned glyphCount);

/// The name of the glyph of `c` alone: "uniXXXX", or "uXXXXX" above U+FFFF.
std::string characterGlyphName(char32_t c);

}  // namespace kav
