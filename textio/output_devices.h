// Opening the output of a run: the printer devices (the system's print spooler), NUL, or a file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/printer.h"
#include "textio/document_writer.h"

namespace kav {

/// What an output name names: a file, or one of the MS-DOS devices.
enum class OutputDevice { kFile, kPrinter, kNull };

/// Which device `name` names: PRN, LPT1, LPT2 and LPT3 are the printer and NUL discards, in
/// either case and with or without a trailing colon; any other name is a file. The choice that
/// `openOutput` makes, exposed for tests.
OutputDevice deviceForName(std::string_view name);

/// Opens the output named `name` for the document. The printer holds the document in an
/// unnamed file and, when it closes complete, hands it whole to the spooler (`lp`, else `lpr`,
/// from the PATH, started without a shell) and waits for it; the close fails when the spooler
/// exits with a failure; `job` tells the spooler the queue, copies, sides and options. Any other
/// name is a host path, opened as `openOutputFile` does, and `job` does not matter. Returns null
/// when the output cannot be opened (for the printer: no spooler on the PATH).
std::unique_ptr<DocumentWriter> openOutput(const std::string& name, const PrintJob& job = {});

/// The writer on the standard output (the document of a bare -D), which it closes at the end.
std::unique_ptr<DocumentWriter> openStandardOutput();

}  // namespace kav
