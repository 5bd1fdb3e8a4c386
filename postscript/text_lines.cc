#include "postscript/text_lines.h"

#include <string_view>

#include "postscript/body_batches.h"
#include "postscript/body_text.h"
#include "postscript/glyphs.h"
#include "postscript/line_breaks.h"
#include "postscript/sheets.h"
#include "postscript/text_chunks.h"

namespace kav {

/// The reader's side of the print: the input read line by line, most lines taken into the
/// batches, the others written here after the batches before them, as segments.
class BodyLinePrinter final : BodyLineStarts {
 public:
  BodyLinePrinter(DocumentWriter& out, const PrintEnvironment& environment)
      : out_(out),
        input_(environment.readInput),
        chunks_(input_),
        batches_(out, environment.formattingThreads),
        layout_(*this) {}

  TextInput& input() { return input_; }

  bool openInput(const FileEntry& entry) {
    chunks_.startFile();
    bool opened = entry.standardInput ? input_.openStandardInput() : input_.open(entry.hostPath);
    if (opened) {
      // Decoded text shows a Ctrl-Z as ^Z, save one that ends the file as in MS-DOS text.
      bool decoded = printSettings.textEncoding != 'N';
      input_.watchForPlainText(decoded);
      input_.keepInnerCtrlZ(decoded);
    }
    return opened;
  }

  void printFile() {
    PrintState& state = printState;
    state.pageNumber = 0;
    state.fileFinished = false;
    beginImage(out_);
    layout_.startFile();
    batches_.startFile(input_, printSettings.pageLength);
    if (printSettings.textEncoding == 'N') {
      printLines<false>();
    } else {
      printLines<true>();
    }
    layout_.endFile(out_);
    state.fileFinished = true;
    state.linesOnPage = 0;
  }

 private:
  /// A body line written here begins a page image after a form feed, and whenever the image
  /// is full.
  void beginBodyLine(DocumentWriter& out, bool afterFormFeed) override {
    PrintState& state = printState;
    if (afterFormFeed || state.linesOnPage >= printSettings.pageLength) beginImage(out);
    ++state.linesOnPage;
  }

  template <bool kShuffled, bool kDecoded>
  void printLinesWith();
#if defined(KAV_SHUFFLES)
  template <bool kDecoded>
  __attribute__((target("ssse3"))) void printLinesShuffled();
#endif
  template <bool kDecoded>
  void printLines();
  void writeSegment(std::string_view segment, bool formFeedSeen);

  DocumentWriter& out_;
  TextInput input_;
  ChunkReader chunks_;
  BodyLineBatches batches_;
  LineLayout layout_;  // the layout of the lines written here
  ShownLine shown_;    // room for the decoded lines written here
};

namespace {

#if defined(KAV_SHUFFLES)
__attribute__((target("ssse3"))) void writeShuffledLine(std::string_view segment,
                                                        DocumentWriter& out) {
  writePlainLine<true>(segment, out);
}
#endif

/// Writes a body line of bytes as `writePlainLine` does, with the shuffles where the processor
/// has them.
void emitPlainLine(std::string_view segment, DocumentWriter& out) {
#if defined(KAV_SHUFFLES)
  if (haveShuffles()) {
    writeShuffledLine(segment, out);
    return;
  }
#endif
  writePlainLine<false>(segment, out);
}

}  // namespace

/// Writes the segment just read as body lines: laid out with -C and -N, else as one.
void BodyLinePrinter::writeSegment(std::string_view segment, bool formFeedSeen) {
  const PrintSettings& s = printSettings;
  if (s.continueLines || s.lineNumbers) {
    layout_.setLineNumber(batches_.lineNumber());
    bool startsLine = batches_.startsLine();
    bool goesOn = s.continueLines && chunks_.lineGoesOnAfter(segment);
    if (chunks_.chunkPlain()) {
      layout_.emitSegment(out_, segment, formFeedSeen, startsLine, goesOn);
    } else {
      layout_.emitDecoded(out_, segment, formFeedSeen, startsLine, goesOn);
    }
    batches_.setLineCount(layout_.lineNumber(), chunks_.segmentEndsLine());
    return;
  }
  beginBodyLine(out_, formFeedSeen);
  if (chunks_.chunkPlain()) {
    emitPlainLine(segment, out_);
  } else {
    writeDecodedLine(segment, out_, shown_);
  }
}

/// The lines of the file. Lines that make one body line each or are laid out alone, without a
/// NUL or form feed (any such line of text of bytes; with `kDecoded`, whole lines, and with -EL
/// and -EW any line read), are taken into the batches as they were read, a block's run of them
/// at a time where they are short; any other line goes through the segments, after the batches
/// are written: text of bytes as the current chunk, decoded text to the decoded chunk reader as
/// the line read ahead.
template <bool kShuffled, bool kDecoded>
[[gnu::always_inline]] inline void BodyLinePrinter::printLinesWith() {
  const PrintSettings& s = printSettings;
  PrintState& state = printState;
  const int pageLength = s.pageLength;
  const bool utf8 = s.textEncoding == 'U';
  const bool laidOut = s.continueLines || s.lineNumbers;
  // With -CW the text of a line cut at 499 characters flows on into its next part: such lines
  // are laid out here, where the parts follow each other.
  const bool flowing = s.continueLines && s.wordWrap;
  // Tabs wider than 16 columns may make a body line of any length, and pages of a few lines make
  // a page image for every few: such lines are written straight into the document, not held
  // in a batch.
  const bool batching = s.tabInterval <= 16 && pageLength >= 8;
  std::string_view segment;
  bool formFeedSeen;
  while (true) {
    if (chunks_.atFreshLine()) {
      std::string_view line;
      const char* stop;
      bool inLongLine = false;  // a line of more than 499 characters goes on
      while (true) {
        if (batching && (!inLongLine || (!utf8 && !flowing)) &&
            batches_.addRun(!utf8 && !flowing)) {
          continue;
        }
        stop = nullptr;
        line = input_.readLine(kChunkLength, stop);
        if (line.empty()) {
          batches_.drain(true);
          return;
        }
        if (stop != line.data() + line.size()) break;
        inLongLine = line.back() != '\n';
        // A full line read of UTF-8 without its newline may hold fewer than 499 characters.
        if (kDecoded && utf8 && inLongLine && line.size() >= kChunkLength) break;
        if (flowing && inLongLine && line.size() >= kChunkLength) break;
        if (!batching) {
          // Written here, as it was read; decoded text only from a block of plain text.
          if (laidOut || (kDecoded && !input_.lastLinePlain())) break;
          if (state.linesOnPage >= pageLength) beginImage(out_);
          ++state.linesOnPage;
          writePlainLine<kShuffled>(line, out_);
          continue;
        }
        // A line gathered across two blocks is looked at here, so that a batch of plain text
        // stays known as such.
        batches_.add(line, !kDecoded || input_.lastLinePlain() ||
                               isPlainText(line.data(), line.size()));
      }
      batches_.drain(false);
      chunks_.takeLine(line, stop, input_.lastLinePlain());
    }
    if (!chunks_.readSegment(segment, formFeedSeen)) return;
    writeSegment(segment, formFeedSeen);
  }
}

#if defined(KAV_SHUFFLES)
template <bool kDecoded>
__attribute__((target("ssse3"))) void BodyLinePrinter::printLinesShuffled() {
  printLinesWith<true, kDecoded>();
}
#endif

/// The lines of the file, with the shuffles where the processor has them.
template <bool kDecoded>
void BodyLinePrinter::printLines() {
#if defined(KAV_SHUFFLES)
  if (haveShuffles()) {
    printLinesShuffled<kDecoded>();
    return;
  }
#endif
  printLinesWith<false, kDecoded>();
}

TextPrinter::TextPrinter(DocumentWriter& out, const PrintEnvironment& environment)
    : printer_(std::make_unique<BodyLinePrinter>(out, environment)) {}

TextPrinter::~TextPrinter() = default;

TextInput& TextPrinter::input() {
  return printer_->input();
}

bool TextPrinter::openInput(const FileEntry& entry) {
  return printer_->openInput(entry);
}

void TextPrinter::printFile() {
  printer_->printFile();
}

}  // namespace kav
