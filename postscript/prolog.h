// The start of the document: its comment lines and the prolog of 32 definitions that every
// later command calls; and the end of a structured document.
#pragma once

#include "textio/document_writer.h"

namespace kav {

/// Each of these writes into `out`, the document.

/// Works out the layout, sets the writer's starting state, writes the comments and the prolog
/// and, with a paper given, the request for it, and sets up the first sheet. A structured
/// document (-S) has the header comments of the Document Structuring Conventions, its prolog
/// and set-up marked as such, and leaves its first sheet to its first page image.
void startDocument(DocumentWriter& out);

/// Ends the document: a structured one with its trailer, the count of its pages and its end
/// comment; nothing otherwise.
void endDocument(DocumentWriter& out);

/// Writes the 32 prolog definitions for the orientation and layout of the run.
void writeProlog(DocumentWriter& out);

}  // namespace kav
