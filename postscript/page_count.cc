#include "postscript/page_count.h"

#include "postscript/header.h"
#include "postscript/sheets.h"
#include "postscript/text_lines.h"
#include "textio/document_writer.h"
#include "textio/text_input.h"

namespace kav {

int countPageImages(const FileEntry& entry, const PrintEnvironment& environment) {
  // An input that cannot be read twice is held in a temporary file while it is first read.
  bool held =
      entry.standardInput ? TextInput::holdStandardInput(environment.readInput)
                          : TextInput::holdInput(entry.hostPath, environment.readInput);
  if (!held) return 0;
  const PrintState saved = printState;
  DocumentWriter discarded(makeNullSink());
  int count = 0;
  {
    TextPrinter counter(discarded, environment);
    if (counter.openInput(entry)) {
      counter.printFile();
      count = printState.pageNumber;
      counter.input().close();
    }
  }
  discarded.close();
  printState = saved;
  // The headers prepared while counting lack the count.
  forgetHeaderText();
  return count;
}

}  // namespace kav
