#include "postscript/text_lines.h"

#include <cstring>

#include "postscript/line_breaks.h"
#include "postscript/sheets.h"
#include "settings/print_settings.h"

namespace kav {

TextInput inputStream;

namespace {

// The current chunk (what one line read delivered), its length up to its first NUL, its whole
// length, and whether a form feed stands within the first.
const char* chunk = nullptr;
size_t chunkLength = 0;
size_t chunkSize = 0;
bool chunkHasFormFeed = false;
// Index of the next character to hand out, or -1: read a new chunk first.
long readPosition = -1;
// A chunk read ahead to learn whether the line goes on (see lineGoesOnAfter), and the chunk
// before it, held where that read cannot overwrite it.
bool haveReadAhead = false;
std::string_view readAhead;
char heldChunk[kChunkLength + TextInput::kSlack];

bool readChunk() {
  std::string_view line = haveReadAhead ? readAhead : inputStream.readLine(kChunkLength);
  haveReadAhead = false;
  if (line.empty()) return false;
  chunk = line.data();
  chunkSize = line.size();
  const char* end = chunk + line.size();
  const char* stop = findFirstOfPadded<'\0', '\f'>(chunk, end);
  chunkHasFormFeed = stop != end && *stop == '\f';
  if (chunkHasFormFeed) stop = findFirstOfPadded<'\0'>(stop, end);
  chunkLength = static_cast<size_t>(stop - chunk);
  return true;
}

/// The rest of printFile with -C or -N: each segment laid out into body lines.
void printLaidOut() {
  startFileLines();
  std::string_view segment;
  bool formFeedSeen;
  bool startsLine = true;
  while (readSegment(segment, formFeedSeen)) {
    bool goesOn = printSettings.continueLines && lineGoesOnAfter(segment);
    emitLaidOutSegment(segment, formFeedSeen, startsLine, goesOn);
    startsLine = segmentEndsLine();
  }
}

}  // namespace

bool openInput(const FileEntry& entry) {
  readPosition = -1;
  haveReadAhead = false;
  return entry.standardInput ? inputStream.openStandardInput() : inputStream.open(entry.hostPath);
}

bool readSegment(std::string_view& segment, bool& formFeedSeen) {
  formFeedSeen = false;
  if (readPosition == -1) {
    if (!readChunk()) return false;
    readPosition = 0;
  }
  size_t position = static_cast<size_t>(readPosition);
  if (position < chunkLength && chunk[position] == '\f') {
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
  const char* start = chunk + position;
  const char* end = chunk + chunkLength;
  const char* formFeed = chunkHasFormFeed ? findFirstOfPadded<'\f'>(start, end) : end;
  segment = std::string_view(start, static_cast<size_t>(formFeed - start));
  readPosition = formFeed != end ? static_cast<long>(formFeed - chunk) : -1;
  return true;
}

bool segmentEndsLine() {
  return readPosition == -1 && chunk[chunkSize - 1] == '\n';
}

bool lineGoesOnAfter(std::string_view& segment) {
  if (readPosition != -1 || chunkSize < kChunkLength || chunk[chunkSize - 1] == '\n') {
    return false;
  }
  std::memcpy(heldChunk, chunk, chunkSize);
  std::memset(heldChunk + chunkSize, 0, TextInput::kSlack);
  segment = std::string_view(heldChunk + (segment.data() - chunk), segment.size());
  chunk = heldChunk;
  readAhead = inputStream.readLine(kChunkLength);
  haveReadAhead = true;
  return !readAhead.empty();
}

void emitTextLine(std::string_view segment) {
  DocumentWriter& out = *printSettings.outputStream;
  if (!segment.empty() && segment.back() == '\n') segment.remove_suffix(1);
  const char* p = segment.data();
  const char* end = p + segment.size();
  const size_t interval = static_cast<size_t>(printSettings.tabInterval);
  size_t column = 0;

  // Every byte takes at most two bytes of the document, a tab at most 16 when the stops are no
  // further apart (wider tabs are written apart), and a block of 16 is stored whole before its
  // plain part is counted.
  const bool narrowTabs = interval <= 16;
  auto room = [&out, narrowTabs](size_t left) {
    return out.reserve((narrowTabs ? 18 : 2) * left + 32);
  };
  char* o = room(segment.size());
  *o++ = '(';
  while (p < end) {
    unsigned mask = matchesIn16<'(', ')', '\\', '\t'>(p);
    size_t left = static_cast<size_t>(end - p);
    if (left < 16) mask |= 1u << left;
    std::memcpy(o, p, 16);
    if (mask == 0) {
      p += 16;
      o += 16;
      column += 16;
      continue;
    }
    size_t plain = static_cast<size_t>(__builtin_ctz(mask));
    p += plain;
    o += plain;
    column += plain;
    if (p == end) break;
    char special = *p++;
    if (special != '\t') {
      *o++ = '\\';
      *o++ = special;
      ++column;
      continue;
    }
    size_t spaces = interval - column % interval;
    column += spaces;
    if (narrowTabs) {
      std::memset(o, ' ', 16);
      o += spaces;
    } else {
      out.commit(o);
      out.spaces(spaces);
      o = room(static_cast<size_t>(end - p));
    }
  }
  std::memcpy(o, ") putl\r\n", 8);
  out.commit(o + 8);
}

void printFile() {
  PrintState& state = printState;
  state.pageNumber = 0;
  state.fileFinished = false;
  beginImage();
  std::string_view segment;
  bool formFeedSeen;
  if (printSettings.continueLines || printSettings.lineNumbers) {
    printLaidOut();
  } else {
    while (readSegment(segment, formFeedSeen)) {
      if (formFeedSeen || state.linesOnPage >= printSettings.pageLength) beginImage();
      ++state.linesOnPage;
      emitTextLine(segment);
    }
  }
  state.fileFinished = true;
  state.linesOnPage = 0;
}

}  // namespace kav
