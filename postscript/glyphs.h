// Text read as UTF-8, ISO 8859-1 or Windows-1252, and the glyphs that show it: the decoding of
// input bytes into characters, the columns they take, and how the document reaches each glyph.
//
// The body font is re-encoded once in the prolog: its 256 codes show the printable ASCII
// characters (the quote and the grave accent straight), the Windows-1252 characters at their
// Windows-1252 codes, the rest of ISO 8859-1 at its own codes, and the replacement mark at 127.
// Every other character is shown by a code of a font that the prolog defines for the document's
// characters beyond those (see postscript/fallback_fonts.h): a line that holds one is an array
// of strings, a string of such a font after its name; a character no font shows is the mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textio/document_writer.h"

namespace kav {

/// The character that the replacement mark stands for.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
/// The code of the replacement mark in the re-encoded font.
inline constexpr unsigned char kReplacementCode = 0x7F;
/// A combining mark rides with the character before it, up to this many marks in a row; more
/// count as characters of their own.
inline constexpr int kMaxRidingMarks = 8;

/// The most elements (strings and glyph-name arrays) of one array that `writeShownOperand`
/// writes; a line with more is written as an array of such arrays, so that no array takes more
/// than a fifth of the usual operand stack of 500 entries.
inline constexpr size_t kArrayGroup = 100;

/// One character of a line as the document shows it.
struct ShownCharacter {
  char32_t character;  // what it shows: a tab stands for its spaces, the mark for U+FFFD
  unsigned char code;  // its code in the re-encoded font; 0 when another font shows it
  int column;          // the column where it begins
  bool joined;         // the second half of a control character's caret notation, or a mark
                       // that takes no column of its own
  uint16_t font = 0;      // the font of the prolog that shows it (see `fallbackGlyph`), or 0
  uint16_t fontCode = 0;  // its code in that font
};

/// A line as the document shows it: its characters and the columns they fill.
struct ShownLine {
  std::vector<ShownCharacter> characters;
  int columns = 0;
  std::u32string decoded;  // room for `decodeText` to work in, kept for the next line
  // The controls of the bidirectional algorithm, which show nothing: each with the index of
  // the character it stands before.
  std::vector<std::pair<size_t, char32_t>> controls;
};

/// The code of `c` in the re-encoded font, or 0 when the font's codes do not show it (a
/// character beyond ISO 8859-1 and Windows-1252).
unsigned char textFontCode(char32_t c);

/// The valid UTF-8 sequence at `p`, before `end`: its length (1 to 4) with its character in
/// `c`; 0 when no valid sequence starts at `p`; -1 when the bytes up to `end` begin one but it
/// is cut off there.
int decodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& c);

/// Appends the characters that `bytes` show when read as `encoding` ('U', 'L' or 'W') to
/// `line`: text normalised to NFC; each byte that begins no valid UTF-8 sequence taken as
/// Windows-1252; control characters in caret notation (`^A`, two columns); the C1 controls and
/// the bytes that Windows-1252 leaves undefined as the replacement mark. With `tabInterval`
/// above 0 a tab fills the columns up to the next stop (a form feed cannot occur); with 0 (a
/// header text) a tab is one blank and a form feed is a control character like the others.
void decodeText(std::string_view bytes, char encoding, int tabInterval, ShownLine& line);

/// Writes `line` as one operand: "(...)" when every character has a code in the re-encoded
/// font, else an array of such strings and of the strings of the prolog's other fonts, each
/// after the font's name, "[(...)/X3(...)(...)]" (a blank after a character of a page font
/// that shows blanks stays in its string), or, with more than `kArrayGroup` of them, an array of
/// arrays of at most that many. True when it wrote an array.
bool writeShownOperand(const ShownLine& line, DocumentWriter& out);

/// Writes `line`, a body line, as one operand: as `writeShownOperand` does, or, when a character
/// of it is shaped or reordered, laid out as its readers write it (postscript/shaped_lines.h).
/// True when it wrote an array.
bool writeBodyOperand(const ShownLine& line, DocumentWriter& out);

/// Writes the body line of `bytes` read as `encoding`, "(...) putl" or "[...] putgl", in one
/// pass: the same line as `decodeText` and `writeShownOperand` give. It declines, with nothing
/// written, and returns false, when the line holds a character that NFC may change, needs more
/// than `kArrayGroup` elements, a character that no font shows, that takes no column or more
/// room than the layout allows for its columns, or `tabInterval` is above 16 or `bytes` longer
/// than 2048. 16 bytes after `bytes` may be read. `glyphs`, when given, receives the columns
/// the line takes.
bool writeBodyLine(std::string_view bytes, char encoding, int tabInterval, DocumentWriter& out,
                   size_t* glyphs = nullptr);

/// Writes a body line of decoded text to `out`: the characters `segment` (its newline, if
/// any, dropped) shows, as a string or, when some are shown by the prolog's other fonts, as an
/// array of strings, "putl" or "putgl". `shown` is room to work in.
void writeDecodedLine(std::string_view segment, DocumentWriter& out, ShownLine& shown);

/// The names that fonts give the glyph of `c`, as a PostScript array, "[/afii10017/uni0410]":
/// those of the Adobe Glyph List and "uniXXXX" ("uXXXXX" above U+FFFF). The text lasts until
/// the next call.
std::string_view glyphNames(char32_t c);

/// The names of the glyphs that the re-encoded font's `code` may show, as a PostScript array,
/// in the order the prolog tries them.
std::string codeGlyphNames(int code);

/// Writes the prolog lines that re-encode `fontName` as the font `TextFont` and define the
/// procedures of lines that hold characters of other fonts: `putgl` and `puthgl` (as `putl` and
/// `puthl`) and `putrightg` (as `putright`).
void writeGlyphProlog(DocumentWriter& out);

/// The name of the re-encoded font.
inline constexpr const char* kTextFont = "TextFont";

}  // namespace kav
