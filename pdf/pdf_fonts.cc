#include "pdf/pdf_fonts.h"

#include <cmath>

#include "faces/document_faces.h"
#include "postscript/fallback_fonts.h"
#include "postscript/font_metrics.h"
#include "postscript/glyphs.h"
#include "settings/print_settings.h"

namespace kav {

PdfFonts pdfFonts;

namespace {

/// The names of a PostScript array of glyph names, "[/a/b]", in order.
std::vector<std::string_view> arrayNames(std::string_view names) {
  std::vector<std::string_view> found;
  size_t at = 0;
  while ((at = names.find('/', at)) != std::string_view::npos) {
    size_t end = names.find_first_of("/] ", at + 1);
    if (end == std::string_view::npos) end = names.size();
    found.push_back(names.substr(at + 1, end - at - 1));
    at = end;
  }
  return found;
}

// The codes 33 to 255 of a font of glyphs by name.
constexpr int kFirstNamedCode = 33;

}  // namespace

std::string chosenGlyphName(std::string_view names) {
  FontFace face = fontFace(printSettings.fontName);
  for (std::string_view name : arrayNames(names)) {
    if (glyphWidth(face, name) >= 0) return std::string(name);
  }
  return "question";
}

void PdfFonts::prepare() {
  const PrintSettings& s = printSettings;
  FontFace face = fontFace(s.fontName);
  resources_.clear();
  pageFonts_.clear();
  named_.clear();
  namedResource_ = -1;
  namedUsed_ = 0;
  reencoded_ = s.textEncoding != 'N';
  bodyNames_.assign(256, std::string());
  resources_.push_back({PdfFontResource::Kind::kBody, false, -1, {}, {}});
  const unsigned short* standard = standardEncodingWidths(face);
  for (int code = 0; code < 256; ++code) {
    bodyWidths_[code] = standard[code];
    if (!reencoded_ || code < 32) continue;
    // The re-encoded font's code shows the first glyph of its names that the font has.
    bodyNames_[static_cast<size_t>(code)] = chosenGlyphName(codeGlyphNames(code));
    int width = glyphWidth(face, bodyNames_[static_cast<size_t>(code)]);
    bodyWidths_[code] = static_cast<uint16_t>(width < 0 ? 0 : width);
  }
  if (!fallbackFontsInUse()) return;
  const DocumentFaces& faces = runDocumentFaces;
  std::vector<int> faceResource(faces.faces().size(), -1);
  std::vector<int> glyphResource(faces.faces().size(), -1);
  const int spaceWidth = glyphWidth(face, "space");
  for (const FallbackFont& font : faces.fonts()) {
    PdfPageFont page;
    page.twoByteCodes = font.composite;
    page.codes.assign(font.composite ? 65536 : 256, PdfCode{});
    // A page of characters the body font names shows them by the body font's glyphs where it
    // has every one of them.
    bool resident = font.resident || font.face < 0;
    if (resident && font.face >= 0) {
      for (char32_t c : font.characters) {
        resident = resident && firstGlyphWidth(face, glyphNames(c)) >= 0;
      }
    }
    if (resident) {
      PdfFontResource named{PdfFontResource::Kind::kResident, false, -1, {}, {}};
      named.names.assign(256, std::string());
      named.widths.assign(256, 0);
      for (char32_t c : font.characters) {
        const FallbackGlyph* glyph = faces.find(c);
        if (glyph == nullptr) continue;
        named.names[glyph->code & 0xFF] = chosenGlyphName(glyphNames(c));
        named.widths[glyph->code & 0xFF] = glyph->width;
        page.codes[glyph->code & 0xFF] = {static_cast<uint16_t>(glyph->code & 0xFF), glyph->width,
                                          true};
      }
      if (font.space) {
        named.names[kPageSpace] = "space";
        named.widths[kPageSpace] = static_cast<uint16_t>(spaceWidth);
        page.codes[kPageSpace] = {kPageSpace, static_cast<uint16_t>(spaceWidth), true};
      }
      page.resource = static_cast<int>(resources_.size());
      resources_.push_back(std::move(named));
      pageFonts_.push_back(std::move(page));
      continue;
    }
    const FaceSubset& subset = faces.faces()[static_cast<size_t>(font.face)].subset;
    // The glyphs of shaped runs advance by their own widths, the face's characters by the
    // widths the document sets them at: a glyph may be both, and a PDF font has one width for
    // each, so the pages of such glyphs have a font of their own over the same face.
    int& resource = font.glyphs.empty() ? faceResource[static_cast<size_t>(font.face)]
                                        : glyphResource[static_cast<size_t>(font.face)];
    if (resource < 0) {
      resource = static_cast<int>(resources_.size());
      resources_.push_back({PdfFontResource::Kind::kFace, true, font.face, {}, {}});
    }
    page.resource = resource;
    page.composite = true;
    auto cidOf = [&](unsigned glyph) -> uint16_t {
      if (subset.outlines == Outlines::kCff) {
        return static_cast<uint16_t>(glyph < subset.cids.size() ? subset.cids[glyph] : 0);
      }
      return static_cast<uint16_t>(glyph);
    };
    for (char32_t c : font.characters) {
      const FallbackGlyph* glyph = faces.find(c);
      auto found = subset.glyphs.find(c);
      if (glyph == nullptr || found == subset.glyphs.end()) continue;
      page.codes[glyph->code] = {cidOf(found->second), glyph->width, true};
    }
    // A page of the glyphs that shaped runs show: each at its own advance.
    for (size_t i = 0; i < font.glyphs.size(); ++i) {
      unsigned glyph = font.glyphs[i];
      unsigned advance = glyph < subset.advances.size() ? subset.advances[glyph] : 0;
      auto width = static_cast<uint16_t>(
          subset.unitsPerEm > 0 ? std::lround(advance * 1000.0 / subset.unitsPerEm) : 0);
      page.codes[pageCode(static_cast<int>(i))] = {cidOf(glyph), width, true};
    }
    if (font.space) {
      auto blank = subset.glyphs.find(U' ');
      page.codes[kPageSpace] = {
          static_cast<uint16_t>(blank == subset.glyphs.end() ? 0 : cidOf(blank->second)),
          static_cast<uint16_t>(spaceWidth), true};
    }
    pageFonts_.push_back(std::move(page));
  }
}

PdfCode PdfFonts::namedGlyph(std::string_view names, int& resource) {
  std::string name = chosenGlyphName(names);
  std::lock_guard<std::mutex> lock(namedMutex_);
  auto found = named_.find(name);
  if (found != named_.end()) {
    resource = found->second.first;
    return found->second.second;
  }
  if (namedResource_ < 0 || namedUsed_ == 256 - kFirstNamedCode) {
    namedResource_ = static_cast<int>(resources_.size());
    namedUsed_ = 0;
    PdfFontResource font{PdfFontResource::Kind::kNamed, false, -1, {}, {}};
    font.names.assign(256, std::string());
    font.widths.assign(256, 0);
    resources_.push_back(std::move(font));
  }
  int code = kFirstNamedCode + namedUsed_++;
  resources_[static_cast<size_t>(namedResource_)].names[static_cast<size_t>(code)] = name;
  int width = glyphWidth(fontFace(printSettings.fontName), name);
  PdfCode shown{static_cast<uint16_t>(code), static_cast<uint16_t>(width < 0 ? 0 : width), true};
  resources_[static_cast<size_t>(namedResource_)].widths[static_cast<size_t>(code)] = shown.width;
  named_.emplace(name, std::make_pair(namedResource_, shown));
  resource = namedResource_;
  return shown;
}

}  // namespace kav
