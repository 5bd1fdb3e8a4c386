#include "app/job.h"

#include <cstring>

#include "app/configuration.h"
#include "platform/console.h"
#include "postscript/prolog.h"
#include "postscript/sheets.h"
#include "postscript/text_lines.h"
#include "settings/flags.h"
#include "settings/print_settings.h"
#include "settings/screens.h"

namespace kav {

bool writeDocument() {
  bool complete = true;
  startDocument();
  for (int i = 0; i < fileList.fileCount(); ++i) {
    const FileEntry& entry = fileList.entries[static_cast<size_t>(i)];
    printState.fileIndex = i;
    printState.lastFile = i + 1 >= fileList.fileCount();
    std::string path = entry.directoryPrefix + entry.fileName;
    if (!openInput(entry.hostPath)) {
      writeError("File " + path + " could not be opened for reading.\n");
      complete = false;
      continue;
    }
    writeError("Printing " + path + "\n");
    printFile();
    if (int error = inputStream.error()) {
      writeError("File " + path + " could not be read: " + std::strerror(error) + "\n");
      complete = false;
    }
    inputStream.close();
  }
  if (!printState.noImageOpen) endImage();
  return complete;
}

int runJob(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  savedEnvironment = environment;
  if (!loadConfiguration(arguments)) return 1;
  printBanner(ConsoleStream::kStandardError);
  bool complete = writeDocument();
  if (!printSettings.outputStream->close()) return 255;
  return complete ? 0 : 2;
}

}  // namespace kav
