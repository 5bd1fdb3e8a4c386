// The faces that show a document's characters beyond the codes of its body font: which installed
// face shows each character, the subsets of those faces, and the font and code by which the
// document shows it. Nothing here knows how a document carries a font: the PostScript writer
// and a PDF writer take the same choice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faces/font_subset.h"
#include "platform/system_fonts.h"

namespace kav {

/// The codes of a page font: 33 to 255 but for the parentheses and the backslash, so that a
/// string of them needs no escape and no byte of it ends a line.
inline constexpr int kPageCodes = 220;

/// The code of the `index`th character of a page (0 to `kPageCodes` - 1).
unsigned char pageCode(int index);

/// The bytes of the two-byte codes of a composite font: 33 to 126 but for the parentheses and
/// the backslash, and 161 to 254, so that a string of codes needs no escape either.
inline constexpr int kCompositeBytes = 185;
/// The most characters of one composite font.
inline constexpr int kCompositeCodes = kCompositeBytes * kCompositeBytes;

/// The two-byte code of the `index`th character of a composite font (0 to `kCompositeCodes` -
/// 1), its first byte in the high half.
uint16_t compositeCode(int index);

/// How the document shows one character beyond the body font's codes.
struct FallbackGlyph {
  uint16_t font = 0;   // the font that shows it: 1 + its index in `DocumentFaces::fonts()`
  uint16_t code = 0;   // its code there: one byte in a page, two in a composite font
  uint16_t width = 0;  // its advance, in thousandths of an em
  uint8_t columns = 1;
  bool composite = false;  // its font takes two-byte codes
  bool mayCompose = false;  // NFC may change a text it stands in (see `mayChangeUnderNfc`)
  bool fontSpace = false;   // its font shows a blank at `kPageSpace`, as wide as the body font's
  // A line that holds it is laid out as the bidirectional algorithm says, or its runs shaped.
  bool complex = false;
  bool shaped = false;  // its face shapes the runs of its script (`DocumentFaces::shapes`)
};

/// The code of a glyph of a face as a font of the document shows it.
struct GlyphCode {
  uint16_t font = 0;  // as `FallbackGlyph::font`, 0 when no font shows the glyph
  uint16_t code = 0;
};

/// The code of a page font that shows a blank (when the face has one), so that the blanks
/// between the words of a text of another script need no string of the body font.
inline constexpr unsigned char kPageSpace = ' ';

/// One font that the document defines for such characters.
struct FallbackFont {
  int face = -1;           // the embedded face (in `DocumentFaces::faces()`) it shows, or -1
  bool composite = false;  // two-byte codes over the glyphs of a face's CID-keyed CFF outlines
  // Characters that the body font itself names: the interpreter's own glyphs show them where
  // its body font has every one of the page, else the face's (at the body font's widths).
  bool resident = false;
  bool space = false;  // a page whose code `kPageSpace` shows a blank
  // Its characters in the order of their codes (`pageCode` or `compositeCode` of the index).
  std::vector<char32_t> characters;
  // Or, in a page of the glyphs that shaping makes and no character maps to, those glyphs (of
  // the face's subset) in the order of their codes.
  std::vector<unsigned> glyphs;
};

/// A face whose glyphs the document embeds, and its subset.
struct EmbeddedFace {
  SystemFace system;
  FaceSubset subset;
};

/// The width of the glyph that the body font gives `c`, in thousandths of an em, or -1 when
/// the body font names no glyph for it.
using ResidentWidth = std::function<int(char32_t)>;

/// The choice of faces and codes for the characters of one document.
class DocumentFaces {
 public:
  DocumentFaces();
  ~DocumentFaces();
  DocumentFaces(DocumentFaces&&) noexcept;
  DocumentFaces& operator=(DocumentFaces&&) noexcept;

  /// Chooses how each of `characters` (each beyond the body font's codes, and shown by a glyph
  /// of its own) is shown: by a face of `fonts` in `style` first, cut down to the glyphs the
  /// document shows; by the body font's own glyph where it names one (`residentWidth`); else
  /// not at all (`missing`). With `monospace` each glyph of a face advances by its columns,
  /// 600 thousandths of an em each; otherwise by its own width.
  /// `writable` tells which subsets the document's writer can carry; the characters of the
  /// others are shown as if their face had no glyph for them.
  void choose(std::vector<char32_t> characters, FaceStyle style, bool monospace,
              const ResidentWidth& residentWidth, SystemFonts& fonts,
              const std::function<bool(const FaceSubset&)>& writable);

  /// How `c` is shown, or null when it is not (it shows the replacement mark).
  const FallbackGlyph* find(char32_t c) const {
    size_t block = c >> 8;
    if (block >= blocks_.size() || !blocks_[block]) return nullptr;
    const FallbackGlyph& glyph = blocks_[block][c & 0xFF];
    return glyph.font != 0 ? &glyph : nullptr;
  }

  /// Whether the runs of face `face` (in `faces()`) are shaped: a face of characters of a
  /// script that needs it, whose subset keeps every glyph its substitutions make.
  bool shapes(int face) const {
    return face >= 0 && static_cast<size_t>(face) < faces_.size() &&
           !faces_[static_cast<size_t>(face)].subset.glyphNames.empty();
  }
  /// How the document shows the glyph `wholeGlyph` (its id in the whole face) of face `face`.
  GlyphCode glyphCode(int face, unsigned wholeGlyph) const;
  /// The glyph of face `face`'s subset for `wholeGlyph`, 0 when the subset lacks it.
  unsigned subsetGlyph(int face, unsigned wholeGlyph) const;
  /// How the document shows glyph `glyph` of face `face`'s subset.
  GlyphCode keptGlyphCode(int face, unsigned glyph) const {
    if (face < 0 || static_cast<size_t>(face) >= glyphCodes_.size()) return {};
    const std::vector<GlyphCode>& codes = glyphCodes_[static_cast<size_t>(face)];
    return glyph != 0 && glyph < codes.size() ? codes[glyph] : GlyphCode{};
  }

  const std::vector<FallbackFont>& fonts() const { return fonts_; }
  const std::vector<EmbeddedFace>& faces() const { return faces_; }
  /// The characters that neither an installed face nor the body font has a glyph for, in order.
  const std::vector<char32_t>& missing() const { return missing_; }
  bool monospace() const { return monospace_; }
  /// A number of its own for each choice a process makes: what was worked out from another
  /// choice's faces is not this one's.
  uint64_t choice() const { return choice_; }


 private:
  void assign(char32_t c, const FallbackGlyph& shown);

  std::vector<std::unique_ptr<FallbackGlyph[]>> blocks_;  // 256 characters each
  std::vector<FallbackFont> fonts_;
  std::vector<EmbeddedFace> faces_;
  std::vector<char32_t> missing_;
  std::vector<std::vector<GlyphCode>> glyphCodes_;  // by face, by glyph of its subset
  bool monospace_ = false;
  uint64_t choice_ = 0;
};

/// Whether `c` belongs to a script whose runs are shaped, their glyphs chosen and placed by the
/// face's OpenType layout: Hebrew (its marks), Arabic, Syriac, Thaana, N'Ko, the scripts of
/// India and South-East Asia, Tibetan, Mongolian. Always false below U+0590.
bool needsShaping(char32_t c);

/// The outlines of face `index` of the font file at `path`, read from its table directory and
/// the start of its CFF table alone; `kNone` for a file that cannot be read or is no such font.
enum class FaceOutlines { kNone, kTrueType, kCidKeyedCff, kOtherCff };
FaceOutlines faceOutlines(const std::string& path, unsigned index);

/// Whether the face `index` of the font file at `path` has outlines that a document can embed:
/// TrueType outlines, or CFF outlines keyed by CID; false for a file that cannot be read or is
/// no such font. Reads only the file's table directory and the start of its CFF table.
bool canEmbedFace(const std::string& path, unsigned index);

}  // namespace kav
