// The text of an input file as chunks and segments: each line read in chunks of at most 499
// characters (of decoded text: whole characters, each with the combining marks that ride on
// it), each chunk split at form feeds into segments, each written as one body line or, with -C
// and -N, laid out into body lines.
#pragma once

#include <cstddef>
#include <string_view>

#include "postscript/glyphs.h"
#include "textio/text_input.h"

namespace kav {

/// The longest chunk one line read delivers.
inline constexpr size_t kChunkLength = 499;

/// The chunks and segments of the input being printed.
class ChunkReader {
 public:
  explicit ChunkReader(TextInput& input) : input_(input) {}
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  /// Forgets all of the file before: the input is a new file.
  void startFile();

  /// Delivers the next segment of the input: the characters of the current chunk up to the
  /// next form feed or the chunk's end (a NUL from the file ends the chunk), so that it holds a
  /// newline at most as its last character. 16 bytes after it may be read. `formFeedSeen`
  /// tells whether a form feed stood directly before it. The view lasts until the next call.
  /// False when the input is exhausted.
  bool readSegment(std::string_view& segment, bool& formFeedSeen);

  /// After `readSegment`: true when the segment it delivered ended a line of the file (its
  /// chunk ended with a newline and the segment reached the chunk's end).
  bool segmentEndsLine() const;

  /// After `readSegment` delivered `segment`: true when the file's line goes on in the next
  /// chunk (the segment reached the end of a full chunk without a newline, and more input
  /// follows). Reads that chunk ahead to know, and moves `segment` where the read cannot
  /// overwrite it.
  bool lineGoesOnAfter(std::string_view& segment);

  /// Whether the current chunk holds only printable ASCII characters, tabs, form feeds and its
  /// newline, which every text encoding shows as their bytes. Always true for -EN.
  bool chunkPlain() const { return chunkPlain_; }

  /// Whether the next segment begins a fresh chunk with nothing read ahead or gathered: the
  /// next line of the input may be read by others.
  bool atFreshLine() const {
    return readPosition_ == -1 && !haveReadAhead_ && pendingStart_ == pendingEnd_;
  }

  /// Makes `line`, just read from the input with its first NUL or form feed at `stop` (or its
  /// end), the next chunk of bytes (text of bytes), or hands it to the decoded chunk reader as
  /// the line read ahead (decoded text), `plain` when it is known to be plain text.
  void takeLine(std::string_view line, const char* stop, bool plain);

 private:
  std::string_view nextLine(const char*& stop);
  bool readPiece();
  bool readDecodedChunk();
  void takeChunk(std::string_view line, const char* stop);
  bool readChunk();

  TextInput& input_;
  // The current chunk (what one line read delivered), its length up to its first NUL, its whole
  // length, and whether a form feed stands within the first.
  const char* chunk_ = nullptr;
  size_t chunkLength_ = 0;
  size_t chunkSize_ = 0;
  bool chunkHasFormFeed_ = false;
  // Index of the next character to hand out, or -1: read a new chunk first.
  long readPosition_ = -1;
  // A chunk read ahead to learn whether the line goes on (see lineGoesOnAfter), and the chunk
  // before it, held where that read cannot overwrite it.
  bool haveReadAhead_ = false;
  std::string_view readAhead_;
  bool readAheadPlain_ = false;  // the reader knew the line read ahead to be plain text
  char heldChunk_[kChunkLength + TextInput::kSlack];
  bool chunkPlain_ = true;

  // Decoded text: the bytes read but not yet handed out in a chunk. A chunk of 499 UTF-8
  // characters takes more bytes than one line read delivers, and a character cut by the end of
  // a line read (the 499-byte limit or a block boundary) waits here for the rest of its bytes.
  // It holds at most one chunk (499 characters, each with the combining marks that ride with
  // it) and one line read more.
  static constexpr size_t kPendingSize =
      kChunkLength * 4 * (kMaxRidingMarks + 1) + TextInput::kLongestLine;
  char pending_[kPendingSize + TextInput::kSlack];
  size_t pendingStart_ = 0, pendingEnd_ = 0;
  bool lineOpen_ = false;        // the last line read ended neither in a newline nor the input
  bool chunkInPending_ = false;  // the current chunk was gathered in `pending_`
};

}  // namespace kav
