#include "app/job.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include "app/configuration.h"
#include "pdf/pdf_document.h"
#include "postscript/fallback_fonts.h"
#include "postscript/page_count.h"
#include "postscript/prolog.h"
#include "postscript/sheets.h"
#include "postscript/text_lines.h"
#include "settings/console.h"
#include "settings/flags.h"
#include "settings/print_settings.h"
#include "settings/screens.h"
#include "textio/document_writer.h"

namespace kav {

bool writeDocument(DocumentWriter& out, const PrintEnvironment& environment) {
  bool complete = true;
  TextPrinter printer(out, environment);
  TextInput& input = printer.input();
  // Once the document cannot be written, nothing more is read: the file being printed ends
  // within a block of its input, and no later file is opened or reported. The run then goes
  // to its close, which reports the failure.
  const std::atomic<bool>& outputFailed = out.failing();
  input.stopWhen(&outputFailed);
  // The characters beyond the body font's codes must be known before the prolog: each input
  // is read once for them first, and held for its later reads when it cannot be read again.
  findDocumentCharacters(environment, printSettings.headerShowPageCount ? 3 : 2);
  const bool pdf = writesPdf();
  if (pdf) {
    startPdfDocument(out);
  } else {
    startDocument(out);
  }
  for (int i = 0; i < fileList.fileCount(); ++i) {
    if (outputFailed.load(std::memory_order_relaxed)) break;
    const FileEntry& entry = fileList.entries[static_cast<size_t>(i)];
    printState.fileIndex = i;
    printState.lastFile = i + 1 >= fileList.fileCount();
    std::string path = shownText(entry.directoryPrefix + entry.fileName);  // as messages show it
    if (printSettings.headerShowPageCount) {
      printState.pageCount = countPageImages(entry, environment);
    }
    if (!printer.openInput(entry)) {
      writeError("File " + path + " could not be opened for reading.\n");
      complete = false;
      continue;
    }
    // The text printed is the text whose characters were found.
    if (uint64_t bytes = firstReadBytes(i); bytes != UINT64_MAX) input.readAtMost(bytes);
    if (printSettings.headerShowDate) {
      long long seconds = 0;
      if (entry.standardInput || !input.modificationTime(seconds)) {
        seconds = static_cast<long long>(std::time(nullptr));
      }
      printState.fileTime = seconds;
    }
    writeError("Printing " + path + "\n");
    if (pdf) markPdfFile(out, i);
    printer.printFile();
    if (int error = input.error()) {
      writeError("File " + path + " could not be read: " + std::strerror(error) + "\n");
      complete = false;
    }
    input.close();
  }
  input.stopWhen(nullptr);
  if (!printState.noImageOpen) endImage(out);
  endDocument(out);
  if (std::string missing = missingGlyphsMessage(); !missing.empty()) writeError(missing);
  return complete;
}

int runJob(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  savedEnvironment = environment;
  std::unique_ptr<DocumentWriter> opened;
  switch (loadConfiguration(arguments, opened)) {
    case LoadOutcome::kFailed:
      return 1;
    case LoadOutcome::kDone:
      return 0;
    case LoadOutcome::kReady:
      break;
  }
  printBanner(ConsoleStream::kStandardError);
  DocumentWriter& output = *opened;
  bool complete = writeDocument(output);
  if (!output.close()) {
    // outputName is not where a bare -D sends the document.
    const std::string& name =
        printSettings.toStandardOutput ? "/dev/stdout" : printSettings.outputName;
    writeError("Output " + shownText(name) + " could not be written: " + output.failure() + "\n");
    return 255;
  }
  // A pattern that found no file leaves the print as incomplete as a file that could not be read.
  return complete && !fileList.patternMissed ? 0 : 2;
}

}  // namespace kav
