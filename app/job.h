// One print job from start to end.
#pragma once

#include <string>
#include <vector>

#include "postscript/text_lines.h"
#include "textio/document_writer.h"

namespace kav {

/// Runs the job: loads the configuration from `arguments` and `environment`, prints the banner,
/// writes the document and closes the output. Returns the exit status: 1 when the configuration
/// fails, 0 when a screen (usage, help, version) took the place of the document, 255, after
/// telling why, when the output did not close cleanly, else 2 when a listed file could not be
/// opened or read to its end, and 0 when every file printed whole.
int runJob(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);

/// Writes the document of the loaded configuration into `out` (which stays open): the
/// comments, prolog and first sheet, every file of the list with its progress message, and the
/// final close of the last page image, printing as `environment` says. A file that cannot be
/// opened, or whose read fails, is reported and the run goes on with the next. True when every
/// file was read to its end.
bool writeDocument(DocumentWriter& out, const PrintEnvironment& environment = {});

}  // namespace kav
