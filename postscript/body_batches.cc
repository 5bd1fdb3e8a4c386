#include "postscript/body_batches.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "platform/thread_scratch.h"
#include "postscript/body_text.h"
#include "postscript/glyphs.h"
#include "postscript/line_breaks.h"
#include "postscript/line_folding.h"
#include "postscript/shaped_lines.h"
#include "postscript/sheets.h"
#include "postscript/text_chunks.h"
#include "settings/print_settings.h"

namespace kav {

/// Lines read, one after the other, and the body lines formatted from them: a job of the
/// document's ring. The reader fills it; a formatting thread formats all its lines into its own
/// text, noting where each body line begins; the reader then finishes it in document order,
/// writing the page images that begin among its body lines, each where the page before it is
/// full; the writer's thread writes its text and page images in turn.
struct LineBatch final : FormatJob, BodyLineStarts {
  // A batch takes a run of lines up to its hand-over size, and the 64 bytes of a window and
  // one line more.
  static constexpr size_t kMostBytes = 64 * 1024;
  static constexpr size_t kBytes = kMostBytes + 1024;
  static constexpr size_t kMostCuts = kBytes / kChunkLength + 2;
  static_assert(kBytes >= kMostBytes + 64 + TextInput::kLongestLine,
                "a run of lines ends within a window of 64 bytes and a line after its size");

  // The lines (16 readable bytes after the last), and where lines end without a newline (a
  // line cut at 499 characters, or the last of the input).
  std::unique_ptr<char[]> bytes{new char[kBytes + TextInput::kSlack]};
  std::unique_ptr<uint32_t[]> cuts{new uint32_t[kMostCuts]};
  size_t used = 0;
  size_t lines = 0;
  size_t cutCount = 0;
  bool plain = true;  // every line lies in a block that the reader found plain text
  // With -C and -N: the number of the file's line before the first, whether the first begins
  // a line of the file, and whether the line of the last goes on after it.
  long long firstLineNumber = 0;
  bool startsFirst = true;
  bool lastGoesOn = false;
  unsigned long long place = 0;  // in the ring, once handed over
  bool handed = false;
  // Each line makes one body line (without -C and -N): the reader begins the page images
  // among them as it hands the batch over, and the batch is complete once formatted.
  bool sealed = false;

  // The formatted text, and where each of its body lines begins.
  DocumentWriter text{192 * 1024};
  std::vector<uint32_t> lineStarts;
  // The page images begun among the body lines (written as the batch is finished): each
  // before body line `line`, its text in `images` up to `imagesEnd`.
  struct ImageStart {
    size_t line;
    size_t imagesEnd;
  };
  std::vector<ImageStart> imageStarts;
  DocumentWriter images{4 * 1024};
  std::vector<std::string_view> texts;  // what the writer's thread writes
  // In a structured document, where the formatting thread folds each long line as it is
  // written (the writer's thread would fold them all alone): a line folded; the page images
  // with their long lines folded, and where each ends in them.
  std::string folded;
  std::string foldedImages;
  std::vector<uint32_t> imageEnds;
  ShownLine shown;  // room for the formatting of decoded lines
  LineLayout layout{*this};

  LineBatch() {
    texts.reserve(2 * BodyLineBatches::kMostImages + 8);
    imageStarts.reserve(BodyLineBatches::kMostImages + 8);
  }

  void beginBodyLine(DocumentWriter& out, bool) override {
    lineStarts.push_back(static_cast<uint32_t>(out.heldSize()));
  }
  void format() override;
  void finish() override;
  std::span<const std::string_view> pieces() const override { return texts; }
  bool shortLines() const override { return printSettings.structured; }
  /// Writes the page images that begin among the first `count` body lines, each where the
  /// page before it is full.
  void beginImages(size_t count);
  /// Sets `texts` to the text, each page image before the body line it begins with.
  void gatherTexts();

  template <bool kShuffled>
  void formatWith();
  template <bool kShuffled>
  void formatLaidOut(std::string_view line, bool isDecoded, bool startsLine, bool goesOn);
  /// Folds the text written since `textMark` (whole lines), and the starts of its body lines.
  void foldSince(size_t textMark, size_t startsMark);
};

namespace {

/// Whether a line of the batch is shown as decoded text.
bool decodedLine(bool decoded, std::string_view line) {
  return decoded && !isPlainText(line.data(), line.size());
}

}  // namespace

template <bool kShuffled>
[[gnu::always_inline]] inline void LineBatch::formatWith() {
  const PrintSettings& s = printSettings;
  const bool decoded = s.textEncoding != 'N' && !plain;
  const bool laidOut = s.continueLines || s.lineNumbers;
  text.clearHeld();
  lineStarts.clear();
  layout.startFile();
  layout.setLineNumber(firstLineNumber);
  bool startsLine = startsFirst;
  const char* at = bytes.get();
  const char* end = at + used;
  size_t cut = 0;
  // The runs of the batch that are shaped, shaped a window of lines at a time before those
  // lines are written: one exchange with the shaper for each window.
  constexpr size_t kShapingWindow = 128;
  auto& batchLines = threadScratch<std::vector<std::string_view>>([] {});
  batchLines.clear();
  const bool shaping = decoded && shapedLinesInUse();
  if (shaping) {
    const char* from = at;
    for (size_t i = 0, cuts_ = 0; i < lines; ++i) {
      const char* limit = bytes.get() + (cuts_ < cutCount ? cuts[cuts_] : used);
      const char* newline = findFirstOfPadded<'\n'>(from, limit);
      const char* lineEnd = newline == limit ? limit : newline + 1;
      if (newline == limit) ++cuts_;
      batchLines.emplace_back(from, static_cast<size_t>(lineEnd - from));
      from = lineEnd;
    }
  }
  for (size_t i = 0; i < lines; ++i) {
    if (shaping && i % kShapingWindow == 0) {
      auto& window = threadScratch<std::vector<std::string_view>>([] {});
      window.clear();
      for (size_t k = i; k < lines && k < i + kShapingWindow; ++k) {
        if (decodedLine(decoded, batchLines[k])) window.push_back(batchLines[k]);
      }
      shapeLinesAhead(window);
    }
    const char* limit = bytes.get() + (cut < cutCount ? cuts[cut] : used);
    const char* newline = findFirstOfPadded<'\n'>(at, limit);
    const char* lineEnd = newline + 1;
    bool isCut = newline == limit;
    if (isCut) {
      lineEnd = limit;
      ++cut;
    }
    std::string_view line(at, static_cast<size_t>(lineEnd - at));
    at = lineEnd;
    const size_t textMark = text.heldSize();
    const size_t startsMark = lineStarts.size();
    if (!laidOut) {
      beginBodyLine(text, false);
      if (decodedLine(decoded, line)) {
        writeDecodedLine(line, text, shown);
      } else {
        writePlainLine<kShuffled>(line, text);
      }
    } else {
      // A line cut at 499 characters goes on in the next part when more input follows.
      bool goesOn =
          s.continueLines && isCut && line.size() >= kChunkLength && (at < end || lastGoesOn);
      formatLaidOut<kShuffled>(line, decodedLine(decoded, line), startsLine, goesOn);
      startsLine = !isCut;
    }
    // In a structured document a long line is folded at once, while it is at hand.
    if (s.structured && text.heldSize() - textMark > kLongestStructuredLine) {
      foldSince(textMark, startsMark);
    }
  }
}

template <bool kShuffled>
[[gnu::always_inline]] inline void LineBatch::formatLaidOut(std::string_view line, bool isDecoded,
                                                            bool startsLine, bool goesOn) {
  const PrintSettings& s = printSettings;
  // A whole line is written in one pass as one body line, and laid out only when it may not
  // fit: then what the pass wrote is taken back.
  const size_t mark = text.heldSize();
  const size_t starts = lineStarts.size();
  auto takeBack = [this, mark, starts] {
    text.truncateHeld(mark);
    lineStarts.resize(starts);
  };
  if (isDecoded) {
    if (!goesOn && !s.lineNumbers) {
      beginBodyLine(text, false);
      std::string_view body = line;
      if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
      size_t glyphs = 0;
      if (writeBodyLine(body, s.textEncoding, s.tabInterval, text, &glyphs) &&
          layout.fitsWholeDecoded(glyphs)) {
        return;
      }
      takeBack();
    }
    layout.emitDecoded(text, line, false, startsLine, goesOn);
  } else if (!goesOn) {
    long long number = layout.lineNumber();
    char tail[48];
    size_t tailLength = layout.wholeLineTail(startsLine, tail);
    beginBodyLine(text, false);
    size_t columns = writePlainLine<kShuffled>(line, text, tail, tailLength);
    if (!layout.fitsWhole(columns)) {
      takeBack();
      layout.setLineNumber(number);
      layout.emitSegment(text, line, false, startsLine, false);
    }
  } else {
    layout.emitSegment(text, line, false, startsLine, goesOn);
  }
}

void LineBatch::foldSince(size_t textMark, size_t startsMark) {
  // Folded from the text itself into `folded`, which then takes the place of what was written.
  std::string_view written = text.heldText().substr(textMark);
  // The body lines begun since, counted from the mark.
  for (size_t i = startsMark; i < lineStarts.size(); ++i) {
    lineStarts[i] -= static_cast<uint32_t>(textMark);
  }
  folded.clear();
  foldLines(written, lineStarts.data() + startsMark, lineStarts.size() - startsMark, folded);
  for (size_t i = startsMark; i < lineStarts.size(); ++i) {
    lineStarts[i] += static_cast<uint32_t>(textMark);
  }
  text.truncateHeld(textMark);
  text.writeRaw(folded);
}

namespace {

#if defined(KAV_SHUFFLES)
__attribute__((target("ssse3"))) void formatShuffled(LineBatch& batch) {
  batch.formatWith<true>();
}
#endif

}  // namespace

void LineBatch::format() {
#if defined(KAV_SHUFFLES)
  if (haveShuffles()) {
    formatShuffled(*this);
  } else {
    formatWith<false>();
  }
#else
  formatWith<false>();
#endif
  if (sealed) gatherTexts();
}

void LineBatch::finish() {
  beginImages(lineStarts.size());
  gatherTexts();
}

void LineBatch::beginImages(size_t count) {
  PrintState& state = printState;
  const int pageLength = printSettings.pageLength;
  images.clearHeld();
  imageStarts.clear();
  for (size_t i = 0; i < count;) {
    if (state.linesOnPage >= pageLength) {
      beginImage(images);
      imageStarts.push_back({i, images.heldSize()});
    }
    // The lines up to the page's end, or one on a page with no room (its header fills it).
    size_t room =
        state.linesOnPage < pageLength ? static_cast<size_t>(pageLength - state.linesOnPage) : 1;
    size_t take = std::min(room, count - i);
    i += take;
    state.linesOnPage += static_cast<int>(take);
  }
  if (printSettings.structured) {
    imageEnds.clear();
    for (const ImageStart& start : imageStarts) {
      imageEnds.push_back(static_cast<uint32_t>(start.imagesEnd));
    }
    foldedImages.clear();
    foldLines(images.heldText(), imageEnds.data(), imageEnds.size(), foldedImages);
    for (size_t i = 0; i < imageStarts.size(); ++i) imageStarts[i].imagesEnd = imageEnds[i];
  }
}

void LineBatch::gatherTexts() {
  texts.clear();
  std::string_view all = text.heldText();
  std::string_view begun =
      printSettings.structured ? std::string_view(foldedImages) : images.heldText();
  size_t from = 0, imagesFrom = 0;
  for (const ImageStart& start : imageStarts) {
    size_t to = lineStarts[start.line];
    texts.push_back(all.substr(from, to - from));
    texts.push_back(begun.substr(imagesFrom, start.imagesEnd - imagesFrom));
    from = to;
    imagesFrom = start.imagesEnd;
  }
  texts.push_back(all.substr(from));
}

BodyLineBatches::BodyLineBatches(DocumentWriter& out, int formatters)
    : out_(out), formatters_(formatters), handOverAt_(8 * 1024) {}

BodyLineBatches::~BodyLineBatches() {
  // The ring reads a batch's text until it is written.
  for (std::unique_ptr<LineBatch>& batch : batches_) {
    if (batch && batch->handed) out_.awaitWritten(batch->place);
  }
}

void BodyLineBatches::startFile(TextInput& input, int pageLength) {
  input_ = &input;
  mostLines_ = kMostImages * static_cast<size_t>(pageLength > 1 ? pageLength : 1);
  lineNumber_ = 0;
  startsLine_ = true;
  next();
}

size_t BodyLineBatches::batchesInTurn() const {
  // Without formatting threads the reader formats each batch as it hands it over: one being
  // filled, one queued and one being written are enough, and hold less memory.
  return out_.formattingThreads() > 0 ? kBatches : 3;
}

bool BodyLineBatches::full(const LineBatch& b) const {
  return b.used >= handOverAt_ || b.lines >= mostLines_;
}

void BodyLineBatches::counted(size_t lines, size_t cuts, bool lastCut) {
  // Each line begins a line of the file unless the one before it was cut.
  long long begun = static_cast<long long>(lines) - static_cast<long long>(cuts) +
                    (lastCut ? 1 : 0) - (startsLine_ ? 0 : 1);
  lineNumber_ += begun;
  startsLine_ = !lastCut;
}

void BodyLineBatches::add(std::string_view line, bool plain) {
  LineBatch& b = *batches_[current_];
  std::memcpy(b.bytes.get() + b.used, line.data(), line.size());
  b.used += line.size();
  ++b.lines;
  b.plain = b.plain && plain;
  bool cut = line.back() != '\n';
  if (cut) b.cuts[b.cutCount++] = static_cast<uint32_t>(b.used);
  counted(1, cut ? 1 : 0, cut);
  if (full(b)) handOver();
}

bool BodyLineBatches::addRun(bool cutLongLines) {
  LineBatch& b = *batches_[current_];
  size_t count, cutCount;
  uint32_t* cuts = b.cuts.get() + b.cutCount;
  std::string_view run =
      input_->readWholeLines(kChunkLength, handOverAt_ - b.used, mostLines_ - b.lines, count,
                             cutLongLines ? cuts : nullptr, cutCount);
  if (run.empty()) return false;
  bool lastCut = cutCount > 0 && cuts[cutCount - 1] == run.size();
  for (size_t i = 0; i < cutCount; ++i) cuts[i] += static_cast<uint32_t>(b.used);
  b.cutCount += cutCount;
  std::memcpy(b.bytes.get() + b.used, run.data(), run.size());
  b.used += run.size();
  b.lines += count;
  b.plain = b.plain && input_->lastLinePlain();
  counted(count, cutCount, lastCut);
  if (full(b)) handOver();
  return true;
}

void BodyLineBatches::handOver() {
  // The first batch of the run is formatted here, so that a small document starts no thread.
  hand(!startsLine_ && input_->moreFollows(), !threadsAtWork_);
  threadsAtWork_ = true;
  out_.finishFormattedJobs();
}

void BodyLineBatches::drain(bool inputEnds) {
  // A few lines left, or the lines of a file too small to fill a batch, are formatted here:
  // a thread would take longer to wake, or to start.
  LineBatch& b = *batches_[current_];
  if (b.lines > 0) hand(!startsLine_ && !inputEnds, b.used < kFormattedHere || !threadsAtWork_);
  out_.finishJobs();
}

void BodyLineBatches::hand(bool lastGoesOn, bool formatHere) {
  LineBatch& b = *batches_[current_];
  // The bytes after the lines, which the formatting reads (and ignores), cleared.
  std::memset(b.bytes.get() + b.used, 0, TextInput::kSlack);
  b.lastGoesOn = lastGoesOn;
  b.sealed = !printSettings.continueLines && !printSettings.lineNumbers;
  if (b.sealed) b.beginImages(b.lines);
  b.place = out_.writeJob(b, formatters_, formatHere, b.sealed);
  b.handed = true;
  current_ = (current_ + 1) % batchesInTurn();
  next();
}

void BodyLineBatches::setLineCount(long long lineNumber, bool startsLine) {
  lineNumber_ = lineNumber;
  startsLine_ = startsLine;
  LineBatch& b = *batches_[current_];
  if (b.lines == 0) {
    b.firstLineNumber = lineNumber;
    b.startsFirst = startsLine;
  }
}

void BodyLineBatches::next() {
  // Each batch is made when it is first needed: a small document needs one.
  if (!batches_[current_]) batches_[current_] = std::make_unique<LineBatch>();
  LineBatch& b = *batches_[current_];
  if (b.handed) {
    // Its text is written before the batch takes new lines; what it held tells how much the
    // next batches take: fewer bytes of lines while they expand much, more when they do not.
    out_.awaitWritten(b.place);
    b.handed = false;
    size_t text = b.text.heldSize() + b.images.heldSize();
    if (b.used > 0 && text > 0) {
      size_t target = b.used * (160 * 1024) / text;
      size_t most = std::min(LineBatch::kMostBytes, 2 * handOverAt_);
      handOverAt_ = std::clamp<size_t>(target, 2048, most);
    }
  }
  b.used = 0;
  b.lines = 0;
  b.cutCount = 0;
  b.plain = true;
  b.firstLineNumber = lineNumber_;
  b.startsFirst = startsLine_;
}

}  // namespace kav
