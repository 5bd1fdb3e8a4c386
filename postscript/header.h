// The page header: a box at the top of each page image with the file line (and the title,
// right-aligned), the page line and a blank line, then the move to the first body line.
#pragma once

#include <string_view>

#include "textio/document_writer.h"

namespace kav {

/// Writes the header of the page image just framed into `out` (or, with headers off, only the move to the
/// first body line) and sets `linesOnPage` to the lines it used: 3 or 0.
void drawHeader(DocumentWriter& out);

/// Forgets the header text prepared for the file being printed, so that the next header is
/// prepared again from the settings and the file list (a new document begins).
void forgetHeaderText();

/// Writes `text`, up to its first line feed and escaped, as one header line: "(...) puthl". Text
/// that is decoded (-E other than N) is written as `writeShownOperand` writes it, with `puthgl`
/// for the array form.
void emitHeaderLine(DocumentWriter& out, std::string_view text);

}  // namespace kav
