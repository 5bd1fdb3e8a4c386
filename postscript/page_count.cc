#include "postscript/page_count.h"

#include "postscript/header.h"
#include "postscript/sheets.h"
#include "postscript/text_lines.h"
#include "textio/document_writer.h"
#include "textio/text_input.h"

namespace kav {

int countPageImages(const FileEntry& entry) {
  // An input that cannot be read twice is held in a temporary file while it is first read.
  bool held =
      entry.standardInput ? TextInput::holdStandardInput() : TextInput::holdInput(entry.hostPath);
  if (!held) return 0;
  const PrintState saved = printState;
  DocumentWriter* document = printSettings.outputStream;
  DocumentWriter discarded(makeNullSink());
  printSettings.outputStream = &discarded;
  int count = 0;
  if (openInput(entry)) {
    printFile();
    count = printState.pageNumber;
    inputStream.close();
  }
  discarded.close();
  printSettings.outputStream = document;
  printState = saved;
  // The headers prepared while counting lack the count.
  forgetHeaderText();
  return count;
}

}  // namespace kav
