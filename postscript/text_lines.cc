#include "postscript/text_lines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "platform/unicode.h"
#include "postscript/glyphs.h"
#include "postscript/line_breaks.h"
#include "postscript/sheets.h"
#include "settings/print_settings.h"
#include "textio/kernels.h"
#include "textio/worker_threads.h"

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
bool readAheadPlain = false;  // the reader knew the line read ahead to be plain text
char heldChunk[kChunkLength + TextInput::kSlack];

// Whether the current chunk holds only printable ASCII characters, tabs, form feeds and its
// newline, which every text encoding shows as their bytes. Always true for -EN.
bool chunkPlain = true;

// Decoded text: the bytes read but not yet handed out in a chunk. A chunk of 499 UTF-8
// characters takes more bytes than one line read delivers, and a character cut by the end of
// a line read (the 499-byte limit or a block boundary) waits here for the rest of its bytes.
// It holds at most one chunk (499 characters, each with the combining marks that ride with it)
// and one line read more.
constexpr size_t kPendingSize = kChunkLength * 4 * (kMaxRidingMarks + 1) + TextInput::kLongestLine;
char pending[kPendingSize + TextInput::kSlack];
size_t pendingStart = 0, pendingEnd = 0;
bool lineOpen = false;        // the last line read ended neither in a newline nor with the input
bool chunkInPending = false;  // the current chunk was gathered in `pending`

/// The next line read: the one read ahead, if any. For a fresh line `stop` is set to its first
/// NUL or form feed (its end when it has none); the line read ahead sets it to its start.
std::string_view nextLine(const char*& stop) {
  if (!haveReadAhead) return inputStream.readLine(kChunkLength, stop);
  haveReadAhead = false;
  stop = readAhead.data();
  return readAhead;
}

// 1 for the characters a PostScript string escapes with a backslash.
constexpr auto kEscaped = [] {
  std::array<unsigned char, 256> escaped{};
  escaped['('] = escaped[')'] = escaped['\\'] = 1;
  return escaped;
}();

// A body line being written: the next character, the end, the line's first character, the
// tab interval, and what the tabs before `p` added to its column.
struct LineText {
  const char* p;
  const char* end;
  const char* start;
  size_t interval;
  size_t widened;
};

/// Room for writing `left` characters of a body line: every byte takes at most two bytes of the
/// document, a tab at most 16 when the stops are no further apart (wider tabs are written
/// apart), a block of 16 is stored whole before its plain part is counted, 32 spaces are stored
/// for the tabs a line begins with, and the line's end.
size_t roomFor(size_t left, bool narrowTabs) {
  return (narrowTabs ? 18 : 2) * left + 64;
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KAV_SHUFFLES 1
// For each pattern of escaped characters among 8: where each byte of the escaped text comes
// from, 0 to 7 the characters, 8 a backslash; and the number of backslashes.
struct Spreads {
  alignas(16) unsigned char from[256][16];
  unsigned char backslashes[256];
};
constexpr Spreads kSpreads = [] {
  Spreads spreads{};
  for (unsigned escaped = 0; escaped < 256; ++escaped) {
    unsigned out = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((escaped >> i & 1) != 0) {
        spreads.from[escaped][out++] = 8;
        ++spreads.backslashes[escaped];
      }
      if (out < 16) spreads.from[escaped][out++] = static_cast<unsigned char>(i);
    }
  }
  return spreads;
}();

/// Stores the `count` (at most 16) characters at `p`, a backslash before those `escaped` marks,
/// at `o`, each half of the block spread by one shuffle. Returns the end of what it stored; up
/// to 32 bytes from `o` may be overwritten.
__attribute__((target("ssse3"))) inline char* spreadEscapes(const char* p, unsigned escaped,
                                                            size_t count, char* o) {
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i backslashes = _mm_set1_epi8('\\');
  unsigned low = escaped & 0xFF, high = escaped >> 8;
  __m128i first =
      _mm_shuffle_epi8(_mm_unpacklo_epi64(block, backslashes),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(kSpreads.from[low])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), first);
  o += (count < 8 ? count : 8) + kSpreads.backslashes[low];
  __m128i second =
      _mm_shuffle_epi8(_mm_unpackhi_epi64(block, backslashes),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(kSpreads.from[high])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), second);
  return o + (count > 8 ? count - 8 : 0) + kSpreads.backslashes[high];
}
#endif

/// Writes the rest of `line` at `o` (reserved in `out` for it), escaping parentheses and
/// backslashes and turning tabs into spaces, and returns the end of what it wrote. With
/// `kShuffled` a block of 16 characters without a tab is escaped by `spreadEscapes`.
template <bool kShuffled>
[[gnu::always_inline]] inline char* writeLineText(LineText& line, char* o, DocumentWriter& out) {
  const bool narrowTabs = line.interval <= 16;
  const char* p = line.p;
  const char* end = line.end;
  while (p < end) {
    unsigned escaped = matchesIn16<'(', ')', '\\'>(p);
    unsigned tabs = matchesIn16<'\t'>(p);
    size_t left = static_cast<size_t>(end - p);
    size_t block = left < 16 ? left : 16;
    unsigned inLine = block < 16 ? (1u << block) - 1 : 0xFFFF;
    escaped &= inLine;
    tabs &= inLine;
    unsigned mask = escaped | tabs;
    std::memcpy(o, p, 16);
    if (mask == 0) {
      p += block;
      o += block;
      continue;
    }
#if defined(KAV_SHUFFLES)
    if (kShuffled && tabs == 0) {
      o = spreadEscapes(p, escaped, block, o);
      p += block;
      continue;
    }
#endif
    // From the first special character on, a backslash is stored before every character and
    // kept only before the escaped ones, so that the escapes cost no branch.
    const char* blockEnd = p + block;
    size_t plain = static_cast<size_t>(__builtin_ctz(mask));
    p += plain;
    o += plain;
    for (; p < blockEnd; ++p) {
      char c = *p;
      if (c == '\t') {
        size_t column = static_cast<size_t>(p - line.start) + line.widened;
        size_t spaces = line.interval - column % line.interval;
        line.widened += spaces - 1;
        if (narrowTabs) {
          std::memset(o, ' ', 16);
          o += spaces;
        } else {
          out.commit(o);
          out.spaces(spaces);
          o = out.reserve(roomFor(static_cast<size_t>(end - p), narrowTabs));
        }
        continue;
      }
      *o = '\\';
      o += kEscaped[static_cast<unsigned char>(c)];
      *o++ = c;
    }
  }
  return o;
}

/// Appends the next line read to `pending`. False at the end of the input.
bool readPiece() {
  std::string_view piece = inputStream.readLine(kChunkLength);
  if (piece.empty()) {
    lineOpen = false;
    return false;
  }
  std::memmove(pending, pending + pendingStart, pendingEnd - pendingStart);
  pendingEnd -= pendingStart;
  pendingStart = 0;
  std::memcpy(pending + pendingEnd, piece.data(), piece.size());
  pendingEnd += piece.size();
  lineOpen = piece.back() != '\n';
  return true;
}

/// The chunk reader of decoded text: the characters up to and including the next newline, or
/// the next 499 characters of a longer line, or what is left before the end; a NUL is a
/// character like the others. A UTF-8 character is never cut, and combining marks stay with
/// the character before them.
bool readDecodedChunk() {
  char encoding = printSettings.textEncoding;
  chunkInPending = pendingStart != pendingEnd;
  if (!chunkInPending) {
    // Most lines come from blocks that the reader found plain as a whole; only the others are
    // looked at here.
    bool fromReadAhead = haveReadAhead;
    const char* stop = nullptr;
    std::string_view line = nextLine(stop);
    if (line.empty()) return false;
    bool knownPlain = fromReadAhead ? readAheadPlain : inputStream.lastLinePlain();
    chunkPlain = knownPlain || isPlainText(line.data(), line.size());
    // One byte is one character, or a line ends within one line read: then the line read is
    // the chunk. A full line read of UTF-8 may hold fewer than 499 characters and may end in a
    // cut character, and the combining marks after it belong to it: it is gathered below.
    // A line that ends within one line read holds no more than 499 characters.
    bool whole = line.back() == '\n' || line.size() < kChunkLength;
    if (encoding != 'U' || whole) {
      chunk = line.data();
      chunkLength = chunkSize = line.size();
      const char* end = chunk + chunkLength;
      chunkHasFormFeed =
          stop != end && (*stop == '\f' || std::memchr(stop, '\f', end - stop) != nullptr);
      return true;
    }
    chunkInPending = true;
    pendingStart = pendingEnd = 0;
    std::memcpy(pending, line.data(), line.size());
    pendingEnd = line.size();
    lineOpen = line.back() != '\n';
  }
  chunkPlain = false;
  size_t taken = 0;  // bytes of the chunk, from pendingStart
  size_t characters = 0;
  int marks = 0;  // combining marks riding with the last character
  while (true) {
    if (pendingStart + taken == pendingEnd) {
      if (lineOpen && readPiece()) continue;
      break;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(pending + pendingStart + taken);
    const auto* end = reinterpret_cast<const unsigned char*>(pending + pendingEnd);
    if (*p == '\n') {
      // As a line read of single bytes, 499 characters end the chunk before their newline.
      if (characters < kChunkLength) ++taken;
      break;
    }
    char32_t c = *p;
    int length = decodeUtf8(p, end, c);
    if (length < 0 && lineOpen && readPiece()) continue;  // read the rest of the character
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
  chunk = pending + pendingStart;
  chunkLength = chunkSize = taken;
  chunkHasFormFeed = std::memchr(chunk, '\f', chunkLength) != nullptr;
  pendingStart += taken;
  return true;
}

/// Writes a body line of decoded text to `out`: the characters `segment` shows, as a string or,
/// when some are shown by glyph name, as an array of strings and glyph names. `shown` is room
/// to work in.
void writeDecodedLine(std::string_view segment, DocumentWriter& out, ShownLine& shown) {
  if (!segment.empty() && segment.back() == '\n') segment.remove_suffix(1);
  if (writeBodyLine(segment, printSettings.textEncoding, printSettings.tabInterval, out)) return;
  shown.characters.clear();
  shown.columns = 0;
  decodeText(segment, printSettings.textEncoding, printSettings.tabInterval, shown);
  out.write(writeShownOperand(shown, out) ? " putgl\n" : " putl\n");
}

/// Makes the line read `line`, whose first NUL or form feed is `stop` (or its end), the current
/// chunk of bytes.
void takeChunk(std::string_view line, const char* stop) {
  chunk = line.data();
  chunkSize = line.size();
  const char* end = chunk + line.size();
  chunkHasFormFeed = stop != end && *stop == '\f';
  if (chunkHasFormFeed) stop = findFirstOfPadded<'\0'>(stop, end);
  chunkLength = static_cast<size_t>(stop - chunk);
}

bool readChunk() {
  if (printSettings.textEncoding != 'N') return readDecodedChunk();
  const char* stop = nullptr;
  std::string_view line = haveReadAhead ? readAhead : inputStream.readLine(kChunkLength, stop);
  if (line.empty()) return false;
  if (haveReadAhead) stop = findFirstOfPadded<'\0', '\f'>(line.data(), line.data() + line.size());
  haveReadAhead = false;
  takeChunk(line, stop);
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
    if (chunkPlain) {
      emitLaidOutSegment(segment, formFeedSeen, startsLine, goesOn);
    } else {
      emitLaidOutDecoded(segment, formFeedSeen, startsLine, goesOn);
    }
    startsLine = segmentEndsLine();
  }
  endFileLines();
}

}  // namespace

bool openInput(const FileEntry& entry) {
  readPosition = -1;
  haveReadAhead = false;
  chunkPlain = true;
  chunkInPending = false;
  pendingStart = pendingEnd = 0;
  bool opened =
      entry.standardInput ? inputStream.openStandardInput() : inputStream.open(entry.hostPath);
  if (opened) {
    // Decoded text shows a Ctrl-Z as ^Z, save one that ends the file as in MS-DOS text.
    bool decoded = printSettings.textEncoding != 'N';
    inputStream.watchForPlainText(decoded);
    inputStream.keepInnerCtrlZ(decoded);
  }
  return opened;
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
  if (readPosition != -1 || chunk[chunkSize - 1] == '\n') return false;
  // Decoded text gathered in `pending` ends there at its 499th character or with the input.
  if (chunkInPending) return pendingStart != pendingEnd;
  if (chunkSize < kChunkLength) return false;
  std::memcpy(heldChunk, chunk, chunkSize);
  std::memset(heldChunk + chunkSize, 0, TextInput::kSlack);
  segment = std::string_view(heldChunk + (segment.data() - chunk), segment.size());
  chunk = heldChunk;
  readAhead = inputStream.readLine(kChunkLength);
  readAheadPlain = inputStream.lastLinePlain();
  haveReadAhead = true;
  return !readAhead.empty();
}

namespace {

/// Writes a body line of bytes (see emitTextLine) to `out`, with `kShuffled` as in
/// `writeLineText`.
template <bool kShuffled>
[[gnu::always_inline]] inline void writePlainLine(std::string_view segment, DocumentWriter& out) {
  if (!segment.empty() && segment.back() == '\n') segment.remove_suffix(1);
  LineText line{segment.data(), segment.data() + segment.size(), segment.data(),
                static_cast<size_t>(printSettings.tabInterval), 0};
  const bool narrowTabs = line.interval <= 16;
  char* o = out.reserve(roomFor(segment.size(), narrowTabs));
  *o++ = '(';
  // The tabs a line begins with (indentation) each give a whole interval of spaces: up to 32
  // of them are stored at once, without a branch for each tab.
  if (narrowTabs && line.p < line.end) {
    unsigned tabs = matchesIn16<'\t'>(line.p);
    size_t left = static_cast<size_t>(line.end - line.p);
    if (left < 16) tabs &= (1u << left) - 1;
    size_t leading = static_cast<size_t>(__builtin_ctz(~tabs));
    size_t spaces = leading * line.interval;
    if (spaces <= 32) {
      std::memset(o, ' ', 32);
      o += spaces;
      line.p += leading;
      line.widened = spaces - leading;
    }
  }
  o = writeLineText<kShuffled>(line, o, out);
  std::memcpy(o, ") putl\r\n", 8);
  out.commit(o + 8);
}

// Lines that make one body line each, without a NUL or form feed, are formatted in batches,
// on threads of their own where the processor has more than one, while the next lines are read;
// the batches are then written into the document in the order they were read, with the page
// images begun where the pages fill. Every body line is the same, wherever it was formatted.

/// Lines read, one after the other, and the body lines formatted from them.
struct LineBatch {
  // A batch is handed over once it holds this many bytes of lines; it takes a run of lines up
  // to that, and the 64 bytes of a window and one line more.
  static constexpr size_t kHandOverAt = 32 * 1024;
  static constexpr size_t kBytes = kHandOverAt + 1024;
  static constexpr size_t kMostCuts = kBytes / kChunkLength + 2;

  // The lines (16 readable bytes after the last), and where lines end without a newline (a
  // line cut at 499 characters, or the last of the input).
  std::unique_ptr<char[]> bytes{new char[kBytes + TextInput::kSlack]};
  std::unique_ptr<uint32_t[]> cuts{new uint32_t[kMostCuts]};
  size_t used = 0;
  size_t lines = 0;
  size_t cutCount = 0;
  bool plain = true;  // every line lies in a block that the reader found plain text
  // The page images begun among the lines: each before line `line`, its text in `images` up to
  // `imagesEnd`.
  struct ImageStart {
    size_t line;
    size_t imagesEnd;
  };
  std::vector<ImageStart> imageStarts;
  DocumentWriter images;
  DocumentWriter text;  // the document's text for the lines: body lines and page images
  ShownLine shown;      // room for the formatting of decoded lines

  // The text formatted apart is kept to about this: lines that expand much (wide tabs, glyph
  // names) take no more memory than others. The lines after it are formatted when the batch
  // is written, straight into the document.
  static constexpr size_t kMostText = 64 * 1024;
  // Where the formatting stands: the next line, its first byte, the next cut, the next page
  // image and where its text begins in `images`.
  struct Progress {
    size_t line = 0;
    const char* byte = nullptr;
    size_t cut = 0;
    size_t image = 0;
    size_t imagesFrom = 0;
  } done;
};

/// Formats the body lines of `batch`, from where its formatting stands, into `out`, with
/// `kShuffled` as in `writeLineText`: decoded text where a line is not plain (with any encoding
/// but -EN). Stops after the line that brings what `out` holds to `budget` bytes.
template <bool kShuffled>
[[gnu::always_inline]] inline void formatBatchWith(LineBatch& batch, DocumentWriter& out,
                                                   size_t budget) {
  const bool decoded = printSettings.textEncoding != 'N' && !batch.plain;
  const char* bytes = batch.bytes.get();
  const char* images = batch.images.heldText().data();
  LineBatch::Progress at = batch.done;
  while (at.line < batch.lines) {
    if (at.image < batch.imageStarts.size() && batch.imageStarts[at.image].line == at.line) {
      size_t imagesEnd = batch.imageStarts[at.image].imagesEnd;
      out.writeRaw(std::string_view(images + at.imagesFrom, imagesEnd - at.imagesFrom));
      at.imagesFrom = imagesEnd;
      ++at.image;
    }
    const char* limit = bytes + (at.cut < batch.cutCount ? batch.cuts[at.cut] : batch.used);
    const char* newline = findFirstOfPadded<'\n'>(at.byte, limit);
    const char* end = newline + 1;
    if (newline == limit) {
      end = limit;
      ++at.cut;
    }
    std::string_view line(at.byte, static_cast<size_t>(end - at.byte));
    if (decoded && !isPlainText(line.data(), line.size())) {
      writeDecodedLine(line, out, batch.shown);
    } else {
      writePlainLine<kShuffled>(line, out);
    }
    at.byte = end;
    ++at.line;
    if (out.heldSize() >= budget) break;
  }
  batch.done = at;
}

void formatBatch(LineBatch& batch, DocumentWriter& out, size_t budget);

/// Formats the lines of a sealed batch into its own text, as much as it holds.
void formatBatch(LineBatch& batch) {
  batch.text.clearHeld();
  formatBatch(batch, batch.text, LineBatch::kMostText);
}

// The most threads that format body lines, or -1: as many as the processors allow.
int formattingThreads = -1;

/// The batches of the text being printed: the one being filled, and those handed over to the
/// formatting threads and not yet written into the document.
class BodyLineBatches {
 public:
  BodyLineBatches() : current_(&batch(0)) {}

  /// Takes `line` as `readLine` delivered it (16 readable bytes after it), to be written as one
  /// body line; `plain` when it is known to be plain text.
  void add(std::string_view line, bool plain) {
    LineBatch& b = *current_;
    std::memcpy(b.bytes.get() + b.used, line.data(), line.size());
    b.used += line.size();
    ++b.lines;
    b.plain = b.plain && plain;
    if (line.back() != '\n') b.cuts[b.cutCount++] = static_cast<uint32_t>(b.used);
    if (full(b)) handOver();
  }

  /// Takes the next run of lines that `inputStream.readWholeLines` delivers, lines of more
  /// than 499 characters cut with `cutLongLines`. False when it delivered none.
  bool addRun(bool cutLongLines) {
    LineBatch& b = *current_;
    size_t count, cutCount;
    uint32_t* cuts = b.cuts.get() + b.cutCount;
    std::string_view run =
        inputStream.readWholeLines(kChunkLength, handOverAt_ - b.used, mostLines_ - b.lines, count,
                                   cutLongLines ? cuts : nullptr, cutCount);
    if (run.empty()) return false;
    for (size_t i = 0; i < cutCount; ++i) cuts[i] += static_cast<uint32_t>(b.used);
    b.cutCount += cutCount;
    std::memcpy(b.bytes.get() + b.used, run.data(), run.size());
    b.used += run.size();
    b.lines += count;
    b.plain = b.plain && inputStream.lastLinePlain();
    if (full(b)) handOver();
    return true;
  }

  /// Sets the batches up for a file whose pages hold `pageLength` lines: a batch takes lines
  /// for so many page images at most, so that the text of one stays small whatever the pages.
  void startFile(int pageLength) {
    mostLines_ = kMostImages * static_cast<size_t>(pageLength > 1 ? pageLength : 1);
  }

  /// Ends the formatting threads (with no batch handed over): the next batch starts new ones.
  void stopThreads() {
    workers_.reset();
    // New threads number their jobs from 0.
    handed_ = written_ = 0;
    next();
  }

  /// Writes every line taken so far into the document.
  void drain() {
    LineBatch& b = *current_;
    bool handed = false;
    if (b.lines > 0) {
      seal(b);
      if (workers_ && workers_->running() && b.used >= kFormattedHere) {
        workers_->hand();
        ++handed_;
        handed = true;
      }
    }
    while (written_ < handed_) {
      workers_->await(written_);
      print(batch(written_++));
    }
    if (b.lines > 0 && !handed) formatHere(b);
    next();
  }

 private:
  // Batches: enough for every formatting thread to have one while the next are filled.
  static constexpr size_t kSlots = 6;
  static constexpr int kMostThreads = 4;
  // A batch smaller than this, when the lines end, is formatted by the reader itself.
  static constexpr size_t kFormattedHere = 4096;
  // The page images that a batch's lines may begin, about.
  static constexpr size_t kMostImages = 64;
  // The fewest bytes of lines a batch takes before it is handed over.
  static constexpr size_t kLeastHandOverAt = 2048;

  bool full(const LineBatch& b) const { return b.used >= handOverAt_ || b.lines >= mostLines_; }

  LineBatch& batch(unsigned long long job) {
    std::unique_ptr<LineBatch>& slot = slots_[job % kSlots];
    if (!slot) slot = std::make_unique<LineBatch>();
    return *slot;
  }

  static void format(void* context, unsigned long long job) {
    formatBatch(static_cast<BodyLineBatches*>(context)->batch(job));
  }

  /// The current batch is full: it goes to a formatting thread (the first ones are started
  /// now), or, without one, is formatted and written here. Batches done meanwhile are written.
  void handOver() {
    seal(*current_);
    if (!workers_) {
      int threads = formattingThreads >= 0 ? formattingThreads : spareProcessors(kMostThreads);
      for (size_t i = 1; i < kSlots; ++i) batch(i);  // each made here, not on another thread
      workers_ = std::make_unique<WorkerThreads>(&format, this, threads, kSlots);
    }
    if (!workers_->running()) {
      formatHere(*current_);
      next();
      return;
    }
    workers_->hand();
    ++handed_;
    while (written_ < handed_ && workers_->done(written_)) print(batch(written_++));
    if (handed_ - written_ == kSlots) {
      workers_->await(written_);
      print(batch(written_++));
    }
    next();
  }

  /// Makes the batch ready to be formatted: the bytes after its lines, which its formatting
  /// reads (and ignores), cleared, and the page images begun among its lines written, each
  /// where the page before it is full, so that the text of the batch is the document's.
  static void seal(LineBatch& b) {
    std::memset(b.bytes.get() + b.used, 0, TextInput::kSlack);
    b.done = {0, b.bytes.get(), 0, 0, 0};
    PrintState& state = printState;
    const int pageLength = printSettings.pageLength;
    DocumentWriter* document = printSettings.outputStream;
    printSettings.outputStream = &b.images;
    b.images.clearHeld();
    b.imageStarts.clear();
    for (size_t i = 0; i < b.lines;) {
      if (state.linesOnPage >= pageLength) {
        beginImage();
        b.imageStarts.push_back({i, b.images.heldSize()});
      }
      // The lines up to the page's end, or one on a page with no room (its header fills it).
      size_t room =
          state.linesOnPage < pageLength ? static_cast<size_t>(pageLength - state.linesOnPage) : 1;
      size_t take = std::min(room, b.lines - i);
      i += take;
      state.linesOnPage += static_cast<int>(take);
    }
    printSettings.outputStream = document;
  }

  /// Formats a sealed batch on this thread and writes it.
  void formatHere(LineBatch& b) {
    formatBatch(b);
    print(b);
  }

  /// Starts the next batch.
  void next() {
    current_ = &batch(handed_);
    current_->used = 0;
    current_->lines = 0;
    current_->cutCount = 0;
    current_->plain = true;
  }

  /// Writes the text of a formatted batch into the document, and formats the lines it did not
  /// hold straight after it. The batches that follow take as many bytes of lines as the text
  /// held: fewer while lines expand much, up to the most again when they do not.
  void print(LineBatch& b) {
    DocumentWriter& out = *printSettings.outputStream;
    size_t text = b.text.heldSize();
    out.writeHeld(b.text);
    if (b.done.line < b.lines) {
      size_t held = static_cast<size_t>(b.done.byte - b.bytes.get()) * 7 / 8;
      handOverAt_ = held > kLeastHandOverAt ? held : kLeastHandOverAt;
      formatBatch(b, out, ~size_t{0});
    } else if (text < LineBatch::kMostText / 2 && handOverAt_ < LineBatch::kHandOverAt) {
      handOverAt_ = std::min(LineBatch::kHandOverAt, handOverAt_ + handOverAt_ / 4);
    }
  }

  std::unique_ptr<LineBatch> slots_[kSlots];
  LineBatch* current_;
  size_t mostLines_ = kMostImages;              // lines a batch takes at most
  size_t handOverAt_ = LineBatch::kHandOverAt;  // bytes of lines a batch takes, about
  unsigned long long handed_ = 0;               // batches handed over
  unsigned long long written_ = 0;              // of those, the ones written into the document
  std::unique_ptr<WorkerThreads> workers_;      // last, so that it ends before the batches go
};

/// The batches of the run (made when first needed, kept for every file).
BodyLineBatches& bodyLineBatches() {
  static BodyLineBatches batches;
  return batches;
}

/// The rest of printFile without -C and -N. Lines that make one body line each, without a NUL
/// or form feed (any such line of text of bytes; with `kDecoded`, whole lines, and with -EL and
/// -EW any line read), are taken into the batches as they were read, a block's run of them at
/// a time where they are short; any other line goes through the segments, after the batches are
/// written: text of bytes as the current chunk, decoded text to the decoded chunk reader as the
/// line read ahead.
template <bool kShuffled, bool kDecoded>
[[gnu::always_inline]] inline void printLinesWith() {
  PrintState& state = printState;
  const int pageLength = printSettings.pageLength;
  const bool utf8 = printSettings.textEncoding == 'U';
  BodyLineBatches& batches = bodyLineBatches();
  batches.startFile(pageLength);
  // Tabs wider than 16 columns may make a body line of any length, and pages of a few lines make
  // a page image for every few: such lines are written straight into the document, not held
  // in a batch.
  const bool batching = printSettings.tabInterval <= 16 && pageLength >= 8;
  DocumentWriter& out = *printSettings.outputStream;
  std::string_view segment;
  bool formFeedSeen;
  while (true) {
    bool fresh = readPosition == -1;
    if constexpr (kDecoded) fresh = fresh && pendingStart == pendingEnd && !haveReadAhead;
    if (fresh) {
      std::string_view line;
      const char* stop;
      bool inLongLine = false;  // a line of more than 499 characters goes on
      while (true) {
        if (batching && (!inLongLine || !utf8) && batches.addRun(!utf8)) continue;
        stop = nullptr;
        line = inputStream.readLine(kChunkLength, stop);
        if (line.empty()) {
          batches.drain();
          return;
        }
        if (stop != line.data() + line.size()) break;
        inLongLine = line.back() != '\n';
        // A full line read of UTF-8 without its newline may hold fewer than 499 characters.
        if (kDecoded && utf8 && inLongLine && line.size() >= kChunkLength) break;
        if (!batching) {
          // Written here, as it was read; decoded text only from a block of plain text.
          if (kDecoded && !inputStream.lastLinePlain()) break;
          if (state.linesOnPage >= pageLength) beginImage();
          ++state.linesOnPage;
          writePlainLine<kShuffled>(line, out);
          continue;
        }
        // A line gathered across two blocks is looked at here, so that a batch of plain text
        // stays known as such.
        batches.add(line, !kDecoded || inputStream.lastLinePlain() ||
                              isPlainText(line.data(), line.size()));
      }
      batches.drain();
      if constexpr (kDecoded) {
        readAhead = line;
        readAheadPlain = inputStream.lastLinePlain();
        haveReadAhead = true;
      } else {
        takeChunk(line, stop);
        readPosition = 0;
      }
    }
    if (!readSegment(segment, formFeedSeen)) return;
    if (formFeedSeen || state.linesOnPage >= pageLength) beginImage();
    ++state.linesOnPage;
    if constexpr (kDecoded) {
      emitTextLine(segment);
    } else {
      writePlainLine<kShuffled>(segment, out);
    }
  }
}

#if defined(KAV_SHUFFLES)
__attribute__((target("ssse3"))) void writeShuffledLine(std::string_view segment) {
  writePlainLine<true>(segment, *printSettings.outputStream);
}
__attribute__((target("ssse3"))) void formatShuffledBatch(LineBatch& batch, DocumentWriter& out,
                                                          size_t budget) {
  formatBatchWith<true>(batch, out, budget);
}
template <bool kDecoded>
__attribute__((target("ssse3"))) void printLinesShuffled() {
  printLinesWith<true, kDecoded>();
}

/// Whether blocks can be spread by shuffles on this processor (asked once).
bool haveShuffles() {
  return kernels().ssse3;
}
#endif

void emitPlainLine(std::string_view segment) {
#if defined(KAV_SHUFFLES)
  if (haveShuffles()) {
    writeShuffledLine(segment);
    return;
  }
#endif
  writePlainLine<false>(segment, *printSettings.outputStream);
}

void formatBatch(LineBatch& batch, DocumentWriter& out, size_t budget) {
#if defined(KAV_SHUFFLES)
  if (haveShuffles()) {
    formatShuffledBatch(batch, out, budget);
    return;
  }
#endif
  formatBatchWith<false>(batch, out, budget);
}

/// The rest of printFile without -C and -N, with the shuffles where the processor has them.
template <bool kDecoded>
void printLines() {
#if defined(KAV_SHUFFLES)
  if (haveShuffles()) {
    printLinesShuffled<kDecoded>();
    return;
  }
#endif
  printLinesWith<false, kDecoded>();
}

}  // namespace

void emitTextLine(std::string_view segment) {
  if (chunkPlain) {
    emitPlainLine(segment);
  } else {
    static ShownLine shown;
    writeDecodedLine(segment, *printSettings.outputStream, shown);
  }
}

void setFormattingThreads(int threads) {
  formattingThreads = threads;
  bodyLineBatches().stopThreads();
}

void printFile() {
  PrintState& state = printState;
  state.pageNumber = 0;
  state.fileFinished = false;
  beginImage();
  if (printSettings.continueLines || printSettings.lineNumbers) {
    printLaidOut();
  } else if (printSettings.textEncoding == 'N') {
    printLines<false>();
  } else {
    printLines<true>();
  }
  state.fileFinished = true;
  state.linesOnPage = 0;
  chunkPlain = true;
}

}  // namespace kav
