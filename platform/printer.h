// The printer devices' destination: the system's print spooler.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/document_sink.h"

namespace kav {

/// What the spooler is asked for beside the document. Every field left as it is asks nothing,
/// so that the spooler's own defaults hold.
struct PrintJob {
  std::string queue;                 // the queue (Windows: the printer); empty: the default
  int copies = 0;                    // 0: no copy count
  std::string sides;                 // "one-sided", "two-sided-long-edge", ...; empty: none
  std::vector<std::string> options;  // key=value options for the spooler, in order
};

/// The arguments after the program's name that hand a document to the spooler `program` (a path
/// ending in "lp", else taken as lpr) for `job`, each value in the argument of its option, so
/// that none is taken for an option of its own. Exposed for tests.
std::vector<std::string> spoolerArguments(const std::string& program, const PrintJob& job);

/// A sink for the printer. The document is held until it closes complete and then handed whole
/// to the system's spooler, for the job's queue or the default printer; a document that closes
/// incomplete, or a run that ends before, prints nothing. The close fails when the spooler
/// refuses the document (a queue that does not exist, say). Null when there is no spooler to
/// hand it to.
std::unique_ptr<DocumentSink> openPrinter(const PrintJob& job);

}  // namespace kav
