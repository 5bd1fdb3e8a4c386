// Body lines of decoded text laid out as their readers write them (faces/text_layout.h): a
// right-to-left line set against the page image's right edge, the runs of scripts that need it
// shaped, each glyph at its place. Such a line is an array as other decoded lines are; a shaped
// run is a procedure in it that shows its glyphs at their advances and offsets ("KY"), and a
// right-to-left line begins with one that moves to where the line must begin ("KR").
#pragma once

#include <string_view>
#include <vector>

#include "postscript/glyphs.h"
#include "textio/document_writer.h"

namespace kav {

/// Whether some character of the document makes a line need that layout (set by
/// `findDocumentCharacters`): the prolog then defines its procedures.
bool shapedLinesInUse();
void setShapedLinesInUse(bool inUse);

/// Whether `line` needs it: it holds a character that is shaped or reordered, or a control of
/// the bidirectional algorithm.
bool needsLineLayout(const ShownLine& line);

/// Writes `line` laid out as one operand, an array (of arrays of at most `kArrayGroup`).
void writeLaidOutOperand(const ShownLine& line, DocumentWriter& out);

/// The width of `line` laid out so, in thousandths of an em of the body font.
long long laidOutWidth(const ShownLine& line);

/// Shapes the runs of those of `lines` (body lines of decoded text, as a batch holds them) that
/// need the layout, all at once, ahead of their writing by `writeLaidOutOperand` on this thread.
void shapeLinesAhead(const std::vector<std::string_view>& lines);

/// Writes the prolog procedures of such lines, after `writeGlyphProlog`'s: "KY", "KR" and a
/// "KS" that also runs the procedures of a line.
void writeShapedLineProlog(DocumentWriter& out);

}  // namespace kav
