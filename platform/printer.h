// The printer devices' destination: the system's print spooler.
#pragma once

#include <memory>

#include "platform/document_sink.h"

namespace kav {

/// A sink for the printer. The document is held until it closes complete and then handed whole
/// to the system's spooler, for its default printer; a document that closes incomplete, or a
/// run that ends before, prints nothing. The close fails when the spooler refuses the document.
/// Null when there is no spooler to hand it to.
std::unique_ptr<DocumentSink> openPrinter();

}  // namespace kav
