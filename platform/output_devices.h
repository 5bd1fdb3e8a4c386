// Opening the output of a run: the printer devices (the system's print spooler), NUL, or a file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/document_writer.h"

namespace kav {

/// What an output name names: a file, or one of the MS-DOS devices.
enum class OutputDevice { kFile, kPrinter, kNull };

/// Which device `name` names: PRN, LPT1, LPT2 and LPT3 are the printer and NUL discards, in
/// either case and with or without a trailing colon; any other name is a file. The choice that
/// `openOutput` makes, exposed for tests.
OutputDevice deviceForName(std::string_view name);

/// Opens the output named `name` for the document. The printer pipes the document to the
/// spooler (`lp`, else `lpr`, from the PATH, started without a shell); its close waits for the
/// spooler and fails when it exits with a failure. A regular file is written to a temporary
/// file beside it and takes its name only when the document closes cleanly; devices, FIFOs and
/// files in directories where no temporary file can be made are written directly. Returns null
/// when the output cannot be opened.
std::unique_ptr<DocumentWriter> openOutput(const std::string& name);

}  // namespace kav
