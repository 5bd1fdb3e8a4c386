// Subsets of font faces: a face of a font file cut down to the glyphs that show a set of
// characters, with what a document writer needs to know of them. Nothing here knows how a
// document carries a font (PostScript or PDF); both writers take these subsets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kav {

/// How the glyphs of a face are drawn.
enum class Outlines {
  kTrueType,  // quadratic outlines in `glyf`
  kCff,       // cubic outlines in `CFF ` (name-keyed or CID-keyed)
};

/// Why a subset could not be made.
enum class SubsetStatus {
  kMade,
  kUnreadable,  // the file cannot be opened or read
  kNotAFont,    // the bytes are no font, or one without outlines or metrics
  kNoSuchFace,  // the file holds fewer faces than the index asks for
  kFailed,      // the subsetter gave up on the face
};

/// A face cut down to the glyphs of some characters. Glyph ids are those of the subset: glyph 0
/// is `.notdef`, then the kept glyphs in the order of their ids in the whole face.
struct FaceSubset {
  std::string font;  // the subset as an OpenType file (`glyf` or `CFF ` outlines, `cmap`,
                     // `head`, `hhea`, `hmtx`, `maxp`, `post`)
  Outlines outlines = Outlines::kTrueType;
  bool cidKeyed = false;  // CFF outlines keyed by CID (their glyphs have no names)
  unsigned unitsPerEm = 0;
  int bbox[4] = {0, 0, 0, 0};           // the face's bounding box (xMin yMin xMax yMax), font units
  std::map<char32_t, unsigned> glyphs;  // each character that the face has -> its glyph
  std::vector<unsigned> advances;       // by glyph: the advance width in font units
  std::vector<unsigned> originalGlyphs;  // by glyph: its id in the whole face
  std::vector<unsigned> cids;            // by glyph, CID-keyed CFF only: its CID
  // A subset closed over the face's glyph substitutions, for shaped text: by glyph, its name
  // and the characters it shows (see faces/glyph_closure.h); empty otherwise.
  std::vector<std::string> glyphNames;
  std::vector<std::u32string> glyphTexts;
};

/// Cuts face `faceIndex` of the font file at `path` down to the glyphs of `characters` (those
/// the face lacks are left out of `glyphs`) into `subset`. Layout tables, hints and names are
/// dropped: the glyphs are shown one by one. Returns `kMade`, or why not (then `subset` is
/// unchanged). Never throws for a bad file. The face is cut by the subsetter program, beside the
/// running program's file (or in `../libexec` from it), so that no font library is loaded here.
/// With `substitutions` a TrueType subset also keeps every glyph that the face's substitutions
/// make of the characters, each named (`glyphNames`, `glyphTexts`), so that shaped text can
/// show them.
SubsetStatus makeSubset(const std::string& path, unsigned faceIndex,
                        const std::vector<char32_t>& characters, FaceSubset& subset,
                        bool substitutions = false);

/// `subset` as bytes that `decodeSubset` reads back: how the subsetter program hands it over.
std::string encodeSubset(const FaceSubset& subset);
/// The subset of `bytes`, as `encodeSubset` wrote it; false when they are not one.
bool decodeSubset(const std::string& bytes, FaceSubset& subset);

/// The text of a status, for a message: "made", "cannot be read", "not a font", ...
const char* subsetStatusText(SubsetStatus status);

/// The CID of each glyph of the CFF table `cff` (a CID-keyed font), in glyph order; empty when
/// the table is not CID-keyed or is malformed.
std::vector<unsigned> cffGlyphCids(const std::string& cff);

/// Whether the CFF table `cff` (or its beginning, up to the end of its first Top DICT) holds a
/// CID-keyed font.
bool cffCidKeyed(const std::string& cff);

/// The name of the font in the CFF table `cff` (the first of its Name INDEX); empty when the
/// table is malformed.
std::string cffFontName(const std::string& cff);

/// Puts `name` in place of the font's name in the CFF table `cff`, which must be just as long
/// (so that no offset in the table changes); false, `cff` unchanged, otherwise.
bool renameCffFont(std::string& cff, const std::string& name);

/// The unsigned big-endian number (as font tables hold them) of `count` bytes, 1 to 4, at `at`
/// in `bytes`, which must hold them.
unsigned bigEndian(const std::string& bytes, size_t at, int count);

/// The table `tag` (four characters) of the OpenType file `font`; empty when it has none.
std::string sfntTable(const std::string& font, const char* tag);

}  // namespace kav
