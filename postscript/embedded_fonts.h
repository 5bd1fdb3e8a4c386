// Subsets of font faces embedded in the prolog: TrueType outlines as Type 42 fonts, CID-keyed
// CFF outlines as CIDFonts (CIDFontType 0) under Type 0 composite fonts. Each font carries
// `/FontInfo` `/GlyphNames2Unicode`, so that the text can be read back out of the document.
// Font data goes in as hexadecimal text of lines of 128 digits: no binary, no line beginning
// with `%`, nothing that the CR LF of the document writer could change.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "faces/font_subset.h"
#include "textio/document_writer.h"

namespace kav {

/// The most bytes of font data in one string of a Type 42 font's `/sfnts` (below the 65,535
/// that an interpreter's string holds, and even).
inline constexpr size_t kSfntsStringLimit = 65534;

/// Where each string of `/sfnts` ends in the TrueType file `font`: at a table's end or, in a
/// `glyf` table longer than `limit`, at a glyph's that falls on an even place (an interpreter
/// takes the last byte of a string of odd length for padding); no string longer than `limit`. Empty
/// when a single table or glyph is longer than `limit` or the file's tables cannot be read.
std::vector<size_t> sfntsBreaks(const std::string& font, size_t limit = kSfntsStringLimit);

/// The name of glyph `glyph` of an embedded Type 42 font: `g` and its number.
std::string embeddedGlyphName(unsigned glyph);

/// Writes a Type 42 font named `name` holding every glyph of `subset` (TrueType outlines): its
/// glyphs named `embeddedGlyphName` (or, in a subset for shaped text, by its `glyphNames`), its
/// codes unassigned (see `writeFontPage`). Returns false,
/// writing nothing, when the subset cannot go in as Type 42.
bool writeType42Font(DocumentWriter& out, const std::string& name, const FaceSubset& subset);

/// Writes the font `pageName`: the Type 42 font `baseName` with its codes 0 to 255 showing the
/// characters of `page` (`page[code]`; a character the subset lacks, or U+0000, shows nothing).
/// The pages of a face share its glyph data. With `widths` (by code, thousandths of an em, -1
/// for none) each glyph advances by its width there instead of its own.
void writeFontPage(DocumentWriter& out, const std::string& baseName, const std::string& pageName,
                   const FaceSubset& subset, const std::vector<char32_t>& page,
                   const std::vector<int>& widths = {});

/// The same for a page whose codes show the glyphs `glyphs` (`glyphs[code]`, glyphs of `subset`;
/// 0 shows nothing).
void writeGlyphPage(DocumentWriter& out, const std::string& baseName, const std::string& pageName,
                    const FaceSubset& subset, const std::vector<unsigned>& glyphs,
                    const std::vector<int>& widths = {});

/// Whether `subset` can go in as `writeType42Font` (TrueType outlines) or `writeCidFont`
/// (CID-keyed CFF outlines) writes it.
bool canWriteFont(const FaceSubset& subset);

/// Writes a CIDFont from the CID-keyed CFF outlines of `subset` and the Type 0 font `name` over
/// it, whose two-byte codes (Identity-H) are the CIDs of `subset.cids`. The CIDFont is named as
/// the font of the CFF table with its first seven characters replaced by a tag made from
/// `name` (`ABCDEF+`), so that the subsets of two faces of one collection differ. Returns false,
/// writing nothing, when the subset has no CID-keyed CFF outlines or a font name shorter than
/// eight characters.
/// With `widths` (CID -> advance in thousandths of an em) each glyph advances by its width there,
/// or by `otherWidth` when it is not there, instead of its own.
/// With `codes` (two-byte code -> CID, ascending by code) the composite font's codes are those
/// of a CMap of its own instead.
bool writeCidFont(DocumentWriter& out, const std::string& name, const FaceSubset& subset,
                  const std::map<unsigned, int>* widths = nullptr, int otherWidth = 0,
                  const std::vector<std::pair<unsigned, unsigned>>* codes = nullptr);

/// The string of codes (hexadecimal, `<...>`) that shows `text` in the Type 0 font of
/// `writeCidFont`; a character the subset lacks takes CID 0.
std::string cidCodes(const FaceSubset& subset, const std::u32string& text);

}  // namespace kav
