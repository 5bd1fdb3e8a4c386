#include "postscript/text_chunks.h"

#include <cstring>

#include "platform/unicode.h"
#include "settings/print_settings.h"
#include "textio/byte_scan.h"

namespace kav {

/// The next line read: the one read ahead, if any. For a fresh line `stop` is set to its first
/// NUL or form feed (its end when it has none); the line read ahead sets it to its start.
std::string_view ChunkReader::nextLine(const char*& stop) {
  if (!haveReadAhead_) return input_.readLine(kChunkLength, stop);
  haveReadAhead_ = false;
  stop = readAhead_.data();
  return readAhead_;
}

/// Appends the next line read to `pending_`. False at the end of the input.
bool ChunkReader::readPiece() {
  std::string_view piece = input_.readLine(kChunkLength);
  if (piece.empty()) {
    lineOpen_ = false;
    return false;
  }
  std::memmove(pending_, pending_ + pendingStart_, pendingEnd_ - pendingStart_);
  pendingEnd_ -= pendingStart_;
  pendingStart_ = 0;
  std::memcpy(pending_ + pendingEnd_, piece.data(), piece.size());
  pendingEnd_ += piece.size();
  lineOpen_ = piece.back() != '\n';
  return true;
}

/// The chunk reader of decoded text: the characters up to and including the next newline, or
/// the next 499 characters of a longer line, or what is left before the end; a NUL is a
/// character like the others. A UTF-8 character is never cut, and combining marks stay with
/// the character before them.
bool ChunkReader::readDecodedChunk() {
  char encoding = printSettings.textEncoding;
  chunkInPending_ = pendingStart_ != pendingEnd_;
  if (!chunkInPending_) {
    // Most lines come from blocks that the reader found plain as a whole; only the others are
    // looked at here.
    bool fromReadAhead = haveReadAhead_;
    const char* stop = nullptr;
    std::string_view line = nextLine(stop);
    if (line.empty()) return false;
    bool knownPlain = fromReadAhead ? readAheadPlain_ : input_.lastLinePlain();
    chunkPlain_ = knownPlain || isPlainText(line.data(), line.size());
    // One byte is one character, or a line ends within one line read: then the line read is
    // the chunk. A full line read of UTF-8 may hold fewer than 499 characters and may end in a
    // cut character, and the combining marks after it belong to it: it is gathered below.
    // A line that ends within one line read holds no more than 499 characters.
    bool whole = line.back() == '\n' || line.size() < kChunkLength;
    if (encoding != 'U' || whole) {
      chunk_ = line.data();
      chunkLength_ = chunkSize_ = line.size();
      const char* end = chunk_ + chunkLength_;
      chunkHasFormFeed_ =
          stop != end && (*stop == '\f' || std::memchr(stop, '\f', end - stop) != nullptr);
      return true;
    }
    chunkInPending_ = true;
    pendingStart_ = pendingEnd_ = 0;
    std::memcpy(pending_, line.data(), line.size());
    pendingEnd_ = line.size();
    lineOpen_ = line.back() != '\n';
  }
  chunkPlain_ = false;
  size_t taken = 0;  // bytes of the chunk_, from pendingStart_
  size_t characters = 0;
  int marks = 0;  // combining marks riding with the last character
  while (true) {
    if (pendingStart_ + taken == pendingEnd_) {
      if (lineOpen_ && readPiece()) continue;
      break;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(pending_ + pendingStart_ + taken);
    const auto* end = reinterpret_cast<const unsigned char*>(pending_ + pendingEnd_);
    if (*p == '\n') {
      // As a line read of single bytes, 499 characters end the chunk before their newline.
      if (characters < kChunkLength) ++taken;
      break;
    }
    char32_t c = *p;
    int length = decodeUtf8(p, end, c);
    if (length < 0 && lineOpen_ && readPiece()) continue;  // read the rest of the character
    bool mark = length > 0 && c >= 0x300 && combiningClass(c) != 0;
    bool riding = mark && marks < kMaxRidingMarks;
    if (characters == kChunkLength && !riding) break;
    if (riding) {
      ++marks;
    } else {
      ++characters;
      if (!mark) marks = 0;
    }
    taken += length > 0 ? static_cast<size_t>(length) : 1;
  }
  if (taken == 0) return false;
  chunk_ = pending_ + pendingStart_;
  chunkLength_ = chunkSize_ = taken;
  chunkHasFormFeed_ = std::memchr(chunk_, '\f', chunkLength_) != nullptr;
  pendingStart_ += taken;
  return true;
}

/// Makes the line read `line`, whose first NUL or form feed is `stop` (or its end), the current
/// chunk of bytes.
void ChunkReader::takeChunk(std::string_view line, const char* stop) {
  chunk_ = line.data();
  chunkSize_ = line.size();
  const char* end = chunk_ + line.size();
  chunkHasFormFeed_ = stop != end && *stop == '\f';
  if (chunkHasFormFeed_) stop = findFirstOfPadded<'\0'>(stop, end);
  chunkLength_ = static_cast<size_t>(stop - chunk_);
}

bool ChunkReader::readChunk() {
  if (printSettings.textEncoding != 'N') return readDecodedChunk();
  const char* stop = nullptr;
  std::string_view line = haveReadAhead_ ? readAhead_ : input_.readLine(kChunkLength, stop);
  if (line.empty()) return false;
  if (haveReadAhead_) stop = findFirstOfPadded<'\0', '\f'>(line.data(), line.data() + line.size());
  haveReadAhead_ = false;
  takeChunk(line, stop);
  return true;
}

bool ChunkReader::readSegment(std::string_view& segment, bool& formFeedSeen) {
  formFeedSeen = false;
  if (readPosition_ == -1) {
    if (!readChunk()) return false;
    readPosition_ = 0;
  }
  size_t position = static_cast<size_t>(readPosition_);
  if (position < chunkLength_ && chunk_[position] == '\f') {
    ++position;
    formFeedSeen = true;
    if (position == chunkLength_) {
      // The form feed ended the chunk: the segment comes from the next one, whose first
      // character is not looked at as a form feed here.
      readPosition_ = -1;
      if (!readChunk()) return false;
      position = 0;
    }
  }
  const char* start = chunk_ + position;
  const char* end = chunk_ + chunkLength_;
  const char* formFeed = chunkHasFormFeed_ ? findFirstOfPadded<'\f'>(start, end) : end;
  segment = std::string_view(start, static_cast<size_t>(formFeed - start));
  readPosition_ = formFeed != end ? static_cast<long>(formFeed - chunk_) : -1;
  return true;
}

bool ChunkReader::segmentEndsLine() const {
  return readPosition_ == -1 && chunk_[chunkSize_ - 1] == '\n';
}

bool ChunkReader::lineGoesOnAfter(std::string_view& segment) {
  if (readPosition_ != -1 || chunk_[chunkSize_ - 1] == '\n') return false;
  // Decoded text gathered in `pending_` ends there at its 499th character or with the input.
  if (chunkInPending_) return pendingStart_ != pendingEnd_;
  if (chunkSize_ < kChunkLength) return false;
  std::memcpy(heldChunk_, chunk_, chunkSize_);
  std::memset(heldChunk_ + chunkSize_, 0, TextInput::kSlack);
  segment = std::string_view(heldChunk_ + (segment.data() - chunk_), segment.size());
  chunk_ = heldChunk_;
  readAhead_ = input_.readLine(kChunkLength);
  readAheadPlain_ = input_.lastLinePlain();
  haveReadAhead_ = true;
  return !readAhead_.empty();
}

void ChunkReader::startFile() {
  readPosition_ = -1;
  haveReadAhead_ = false;
  chunkPlain_ = true;
  chunkInPending_ = false;
  pendingStart_ = pendingEnd_ = 0;
}

void ChunkReader::takeLine(std::string_view line, const char* stop, bool plain) {
  if (printSettings.textEncoding != 'N') {
    readAhead_ = line;
    readAheadPlain_ = plain;
    haveReadAhead_ = true;
  } else {
    takeChunk(line, stop);
    readPosition_ = 0;
  }
}

}  // namespace kav
