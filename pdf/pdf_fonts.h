// The fonts of a PDF document: the body font (one of the standard fonts, by its built-in
// encoding or re-encoded as the PostScript prolog re-encodes it), the fonts that show glyphs of
// the body font by name, and the embedded subsets of the faces that show the characters beyond
// the body font, each as a composite font whose codes are its glyphs' CIDs.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kav {

/// How a string of one of the document's fonts is written into a page's content.
struct PdfCode {
  uint16_t code = 0;   // the code of the PDF font (two bytes for a composite font)
  uint16_t width = 0;  // the advance, in thousandths of the font's size
  bool shown = false;  // the PostScript font has the code
};

/// A font of the PostScript document's prolog (`/X`n) as the PDF shows it.
struct PdfPageFont {
  int resource = -1;       // the PDF font that shows it
  bool twoByteCodes = false;  // the PostScript strings of it take two bytes a code
  bool composite = false;     // the PDF font's codes are two bytes (the glyphs' CIDs)
  std::vector<PdfCode> codes;  // by the PostScript code (256 or 65,536 of them)
};

/// One font resource of the PDF document.
struct PdfFontResource {
  enum class Kind { kBody, kNamed, kResident, kFace };
  Kind kind = Kind::kBody;
  bool composite = false;           // codes of two bytes
  int face = -1;                    // kFace: the embedded face
  std::vector<std::string> names;   // kNamed, kResident: the glyph name of each code (or empty)
  std::vector<uint16_t> widths;     // kNamed, kResident: the width of each code (thousandths)
};

/// The run's fonts, prepared once before the first page (`preparePdfFonts`) and read by every
/// thread that writes pages; the fonts of glyphs by name grow as pages ask for them.
class PdfFonts {
 public:
  /// Prepares the fonts from the settings and the run's choice of faces.
  void prepare();

  /// The widths of the body font's 256 codes, in thousandths of its size.
  const uint16_t* bodyWidths() const { return bodyWidths_; }
  /// The font `/X`n of the PostScript prolog, or null.
  const PdfPageFont* pageFont(int n) const {
    return n >= 1 && static_cast<size_t>(n) <= pageFonts_.size() ? &pageFonts_[n - 1] : nullptr;
  }
  /// The glyph that the body font shows for the first name of `names` (a PostScript array of
  /// glyph names, "[/a/b]") it has, else its question mark: the resource and code of a font
  /// that names it, and its width. Safe on any thread.
  PdfCode namedGlyph(std::string_view names, int& resource);

  /// Every font resource, in the order of their numbers (`/F`n); the named glyphs' fonts
  /// grow while pages are written, so this is read once every page is.
  const std::vector<PdfFontResource>& resources() const { return resources_; }
  /// Whether the body font is re-encoded (decoded text); the glyph name of each of its codes.
  bool bodyReencoded() const { return reencoded_; }
  const std::vector<std::string>& bodyNames() const { return bodyNames_; }

 private:
  uint16_t bodyWidths_[256] = {};
  bool reencoded_ = false;
  std::vector<std::string> bodyNames_;
  std::vector<PdfPageFont> pageFonts_;
  std::vector<PdfFontResource> resources_;
  std::mutex namedMutex_;
  std::unordered_map<std::string, std::pair<int, PdfCode>> named_;
  int namedResource_ = -1;  // the font of named glyphs being filled, or -1
  int namedUsed_ = 0;       // its codes taken
};

extern PdfFonts pdfFonts;

/// The glyph name that the body font (`fontName`) shows for `names`, a PostScript array of
/// glyph names ("[/a/b]"): the first it has, else "question".
std::string chosenGlyphName(std::string_view names);

}  // namespace kav
