// The run's document as PDF: chosen by an output name that ends in ".pdf". The sheets are made
// as for PostScript, and a sink behind the document's writer turns each sheet into a PDF page
// (its content deflated on threads of its own, in document order) and, at the close, writes the
// fonts, the page tree, the outline of the files, the document's information and the
// cross-reference table: a binary file, which the writer's CR LF does not reach.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/document_sink.h"
#include "textio/document_writer.h"

namespace kav {

/// Whether `name` names a PDF document: it ends in ".pdf", in any case.
bool isPdfName(std::string_view name);

/// Whether the run writes PDF: its output is a file whose name `isPdfName`.
bool writesPdf();

/// Works out the layout and the fonts, puts the PDF sink behind `out` and sets up the first
/// sheet: the PDF's `startDocument`.
void startPdfDocument(DocumentWriter& out);

/// Marks the start of file `fileIndex` of the list in the document, for its outline entry.
void markPdfFile(DocumentWriter& out, int fileIndex);

/// The sink that writes the PDF document into `sink` (what `startPdfDocument` puts in place).
std::unique_ptr<DocumentSink> makePdfSink(std::unique_ptr<DocumentSink> sink);

/// The PDF's text string of `bytes` (UTF-8 where they are, else Windows-1252): UTF-16BE with
/// its byte order mark, in hexadecimal, "<FEFF...>". Exposed for tests.
std::string pdfTextString(std::string_view bytes);

/// The PDF date of `seconds` since 1970 in UTC, "D:YYYYMMDDHHmmSSZ". Exposed for tests.
std::string pdfDate(long long seconds);

}  // namespace kav
