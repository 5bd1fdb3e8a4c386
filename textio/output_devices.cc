/*
 * Sorts an output name into printer, null device or file, opens the matching sink and hands it to
 * a DocumentWriter; standard output skips the name step.
 */
#include "textio/output_devices.h"

#include "platform/ascii.h"
#include "platform/host_files.h"
#include "platform/output_file.h"
#include "platform/printer.h"

namespace kav {

OutputDevice deviceForName(std::string_view name) {
  // back() needs a non-empty view. Only one colon goes, so "PRN::" becomes "PRN:", matches no
  // device and counts as a file.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  for (const char* printer : {"PRN", "LPT1", "LPT2", "LPT3"}) {
    if (equalsIgnoringCase(name, printer)) return OutputDevice::kPrinter;
  }
  if (equalsIgnoringCase(name, "NUL")) return OutputDevice::kNull;
  return OutputDevice::kFile;
}

std::unique_ptr<DocumentWriter> openOutput(const std::string& name, const PrintJob& job) {
  std::unique_ptr<DocumentSink> sink;
  switch (deviceForName(name)) {
    case OutputDevice::kPrinter:
      sink = openPrinter(job);
      break;
    case OutputDevice::kNull:
      sink = makeNullSink();
      break;
    case OutputDevice::kFile: {
      std::string hostPath;
      // A path that does not resolve leaves `sink` null, so the caller gets null.
      if (resolveHostPath(name, false, hostPath)) sink = openOutputFile(hostPath);
      break;
    }
  }
  if (!sink) return nullptr;
  return std::make_unique<DocumentWriter>(std::move(sink));
}

std::unique_ptr<DocumentWriter> openStandardOutput() {
  return std::make_unique<DocumentWriter>(makeDescriptorSink(STDOUT_FILENO, true));
}

}  // namespace kav
