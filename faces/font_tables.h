// The tables of a font file read and written directly: where a face's tables lie (in a single
// font or a collection), the glyph of a character by `cmap`, and a TrueType face rebuilt with
// only some of its glyphs, numbered anew. What makes a subset the same on every host, whatever
// the host's subsetter leaves of a face.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "faces/font_subset.h"
#include "platform/font_subsetter.h"

namespace kav {

/// Where face `faceIndex` of the font file `file` lies: `directory` is the offset of its table
/// directory. `kMade` when found; `kNoSuchFace` when the file holds fewer faces; `kNotAFont`
/// when the file is no OpenType font or collection.
SubsetStatus findFace(std::string_view file, unsigned faceIndex, size_t& directory);

/// The table `tag` of the face whose table directory is at `directory` in `file`; empty when
/// the face has none or it runs past the end of the file.
std::string_view faceTable(std::string_view file, size_t directory, const char* tag);

/// The glyphs of characters by a face's `cmap` table: its Unicode subtable of format 12 (all
/// planes) or, failing that, of format 4 (the Basic Multilingual Plane).
class CharacterMap {
 public:
  explicit CharacterMap(std::string_view cmap);
  /// The glyph of `c`, 0 when the face has none.
  unsigned glyphOf(char32_t c) const;

 private:
  std::string_view table_;
  size_t subtable_ = 0;
  unsigned format_ = 0;  // 0: no usable subtable
};

/// The TrueType face at `directory` in `file` rebuilt with only `glyphs` (ids in the face,
/// glyph 0 among them) and the glyphs their composites are made of, numbered anew from 0 in
/// the order of their ids: `glyf` without hinting instructions, `loca` (long offsets), `hmtx`,
/// `hhea`, `maxp`, `head`, `post` (format 3, no names), `OS/2` when the face has one, and a
/// `cmap` of `characters` (each character -> its glyph in the face). `originalGlyphs` gets each
/// new glyph's id in the face. False when the face's tables cannot be read.
bool compactTrueType(std::string_view file, size_t directory, const std::vector<unsigned>& glyphs,
                     const std::map<char32_t, unsigned>& characters, std::string& font,
                     std::vector<unsigned>& originalGlyphs);

/// The subsetter that `makeSubset` calls: the host's (`subsetOnHost`), or a test's own.
using Subsetter = bool (*)(std::string_view file, unsigned faceIndex,
                           const std::vector<unsigned>& glyphs,
                           const std::vector<char32_t>& characters, HostSubset& made);

/// `makeSubset` of the font file's bytes `file`, the subset cut by `subsetter`. A subsetter that
/// keeps the glyphs' ids is followed by `compactTrueType`, so that the subset is the same
/// whichever host made it.
/// With `substitutions` (TrueType outlines only) the glyphs that the face's `GSUB` makes of the
/// characters are kept too, and named.
SubsetStatus subsetOfFont(std::string_view file, unsigned faceIndex,
                          const std::vector<char32_t>& characters, Subsetter subsetter,
                          FaceSubset& subset, bool substitutions = false);

}  // namespace kav
