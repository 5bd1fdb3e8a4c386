#include "postscript/text_lines.h"

#include <cstring>

#include "postscript/sheets.h"
#include "settings/print_settings.h"

namespace kav {

TextInput inputStream;

namespace {

// The current chunk, NUL-terminated, and the length up to its first NUL.
char lineBuffer[kChunkLength + 1];
size_t chunkLength = 0;
// Index of the next character to hand out, or -1: read a new chunk first.
long readPosition = -1;

bool readChunk() {
  size_t stored = inputStream.readLine(lineBuffer, kChunkLength);
  if (stored == 0) return false;
  const void* nul = std::memchr(lineBuffer, '\0', stored);
  chunkLength =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - lineBuffer) : stored;
  return true;
}

}  // namespace

bool openInput(const std::string& hostPath) {
  readPosition = -1;
  return inputStream.open(hostPath);
}

bool readSegment(std::string_view& segment, bool& formFeedSeen) {
  formFeedSeen = false;
  if (readPosition == -1) {
    if (!readChunk()) return false;
    readPosition = 0;
  }
  size_t position = static_cast<size_t>(readPosition);
  if (position < chunkLength && lineBuffer[position] == '\f') {
    ++position;
    formFeedSeen = true;
    if (position == chunkLength) {
      // The form feed ended the chunk: the segment comes from the next one, whose first
      // character is not looked at as a form feed here.
      readPosition = -1;
      if (!readChunk()) return false;
      position = 0;
    }
  }
  const char* start = lineBuffer + position;
  const void* formFeed = std::memchr(start, '\f', chunkLength - position);
  size_t length = formFeed != nullptr
                      ? static_cast<size_t>(static_cast<const char*>(formFeed) - start)
                      : chunkLength - position;
  segment = std::string_view(start, length);
  readPosition = formFeed != nullptr ? static_cast<long>(position + length) : -1;
  return true;
}

void emitTextLine(std::string_view segment) {
  DocumentWriter& out = *printSettings.outputStream;
  size_t newline = segment.find('\n');
  if (newline != std::string_view::npos) segment = segment.substr(0, newline);
  // Cut at its newline, the line holds none, and neither tabs nor escapes add one.
  LineOutput line{out};
  EscapingOutput<LineOutput> escaping{line};
  out.put('(');
  expandTabs(segment, printSettings.tabInterval, escaping);
  out.writeWithoutNewlines(") putl\r\n");
}

void printFile() {
  PrintState& state = printState;
  state.pageNumber = 0;
  state.fileFinished = false;
  beginImage();
  std::string_view segment;
  bool formFeedSeen;
  while (readSegment(segment, formFeedSeen)) {
    if (formFeedSeen || state.linesOnPage >= printSettings.pageLength) beginImage();
    ++state.linesOnPage;
    emitTextLine(segment);
  }
  state.fileFinished = true;
  state.linesOnPage = 0;
}

}  // namespace kav
