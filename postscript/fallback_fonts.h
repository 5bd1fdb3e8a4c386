// The characters of a document beyond the body font's own codes (with -EU): found in a first
// read of every input and header text before the prolog, shown from subsets of installed faces
// that the prolog embeds, each by a code of a font the prolog defines, and reported at the
// run's end when no font has their glyph.
#pragma once

#include <cstdint>
#include <string>

#include "faces/document_faces.h"
#include "postscript/text_lines.h"
#include "textio/document_writer.h"

namespace kav {

/// Reads every input of the run once (each input that cannot be read twice held in a temporary
/// file for its later reads, `reads` in all), finds the characters its text and the header
/// texts show beyond the body font's codes, and chooses the faces and codes that show them.
/// Does nothing without -EU. Nothing of the system's fonts is asked when there are none.
void findDocumentCharacters(const PrintEnvironment& environment, int reads);

/// The choice of the run, made by `findDocumentCharacters` (read-only while the run prints).
extern DocumentFaces runDocumentFaces;

/// How the document shows `c`, a character beyond the body font's codes; null when it shows
/// the replacement mark.
inline const FallbackGlyph* fallbackGlyph(char32_t c) { return runDocumentFaces.find(c); }

/// Font `font` of the prolog, as `FallbackGlyph::font` numbers them (1 up), or null.
inline const FallbackFont* fallbackFont(uint16_t font) {
  const std::vector<FallbackFont>& fonts = runDocumentFaces.fonts();
  return font >= 1 && font <= fonts.size() ? &fonts[font - 1] : nullptr;
}

/// Whether the document shows characters beyond the body font's codes: the prolog then defines
/// their fonts and the line procedures that show them.
bool fallbackFontsInUse();

/// The bytes that the first read took of file `fileIndex`, which the printing read is held to,
/// so that both see the same text; `UINT64_MAX` when not known.
uint64_t firstReadBytes(int fileIndex);

/// Writes the fonts of those characters into the prolog: each face's subset, and the fonts
/// whose codes show them.
void writeFallbackFonts(DocumentWriter& out);

/// The message for the characters that no font has a glyph for, "No font has a glyph for ...",
/// or empty when there are none.
std::string missingGlyphsMessage();

/// Forgets the choice of the run (for tests that make several runs).
void forgetDocumentCharacters();

}  // namespace kav
