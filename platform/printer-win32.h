// The Windows print spooler as the printer devices use it (Windows only).
#pragma once

#include <string>

#include "platform/printer.h"

namespace kav {

/// Hands the document held in the file open as `fd` (read from its start) whole to the printer
/// that `job` names (the default printer when it names none), as raw data, with the job's copy
/// count. False, with `reason` set, when the spooler refuses it.
using RawPrint = bool (*)(int fd, const PrintJob& job, std::string& reason);

/// Hands the documents of the printer devices to `print` instead of the spooler, which then
/// counts as present (for tests); null puts the system's spooler back.
void replaceSpoolerForTesting(RawPrint print);

}  // namespace kav
