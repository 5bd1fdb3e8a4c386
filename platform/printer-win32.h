// The Windows print spooler as the printer devices use it (Windows only).
#pragma once

#include <string>

namespace kav {

/// Hands the document held in the file open as `fd` (read from its start) whole to the
/// default printer, as raw data. False, with `reason` set, when the spooler refuses it.
using RawPrint = bool (*)(int fd, std::string& reason);

/// Hands the documents of the printer devices to `print` instead of the spooler, which then
/// counts as present (for tests); null puts the system's spooler back.
void replaceSpoolerForTesting(RawPrint print);

}  // namespace kav
