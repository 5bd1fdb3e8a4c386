// Body lines formatted in batches: lines that take no form feed and no NUL, read one after the
// other, are formatted on the formatting threads while the next are read, and take their
// place in the document in the order they were read, with the page images begun among them
// where the pages fill. Every body line is the same, wherever it was formatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "textio/document_writer.h"
#include "textio/text_input.h"

namespace kav {

struct LineBatch;

/// The batches of the text being printed: the one being filled, and those in the document's
/// ring that are not yet written.
class BodyLineBatches {
 public:
  /// The page images that a batch's lines may begin, about.
  static constexpr size_t kMostImages = 64;

  /// Batches for the document `out`, formatted by up to `formatters` threads (see
  /// DocumentWriter::writeJob), started with the first batch that fills.
  BodyLineBatches(DocumentWriter& out, int formatters);
  BodyLineBatches(const BodyLineBatches&) = delete;
  BodyLineBatches& operator=(const BodyLineBatches&) = delete;
  ~BodyLineBatches();

  /// Sets the batches up for a new file, read from `input`, whose pages hold `pageLength`
  /// lines: a batch takes lines for so many page images at most, so that the text of one stays
  /// small whatever the pages. The file's lines are counted from 0.
  void startFile(TextInput& input, int pageLength);

  /// Takes `line` as `readLine` delivered it (16 readable bytes after it), to be written as one
  /// body line, or laid out with -C and -N; `plain` when it is known to be plain text.
  void add(std::string_view line, bool plain);

  /// Takes the next run of lines that `readWholeLines` delivers, lines of more than 499
  /// characters cut with `cutLongLines`. False when it delivered none.
  bool addRun(bool cutLongLines);

  /// Has every line taken so far take its place in the document, its page images begun: what
  /// is written next follows them. `inputEnds` when nothing follows them in the file.
  void drain(bool inputEnds);

  /// With -N: the number of the file's last line begun, and whether the next line read begins
  /// a line of the file (the last ended with its newline); the reader's own layout takes them
  /// over and hands them back.
  long long lineNumber() const { return lineNumber_; }
  bool startsLine() const { return startsLine_; }
  void setLineCount(long long lineNumber, bool startsLine);

 private:
  // Batches: one for each slot of the ring but the one the reader fills.
  static constexpr size_t kBatches = 8;
  // A batch smaller than this, when the lines end, is formatted by the reader itself.
  static constexpr size_t kFormattedHere = 4096;
  static_assert(kBatches <= FormatRing::kSlots, "every batch can stand in the ring at once");
  static_assert(kBatches >= FormatRing::kMostFormatters + 2,
                "every formatting thread can hold a batch while the reader fills one and the "
                "writer's thread writes one");

  bool full(const LineBatch& b) const;
  size_t batchesInTurn() const;
  void handOver();
  /// Hands the batch being filled to the document's ring (see DocumentWriter::writeJob), the
  /// page images among its lines begun first where every line makes one body line, and
  /// starts the next. `lastGoesOn` when its last line was cut and the file's line goes on.
  void hand(bool lastGoesOn, bool formatHere);
  void next();
  void counted(size_t lines, size_t cuts, bool lastCut);

  DocumentWriter& out_;
  int formatters_;
  TextInput* input_ = nullptr;
  std::unique_ptr<LineBatch> batches_[kBatches];
  size_t current_ = 0;       // the batch being filled
  size_t mostLines_ = kMostImages;  // lines a batch takes at most
  size_t handOverAt_;               // bytes of lines a batch takes, about
  long long lineNumber_ = 0;
  bool startsLine_ = true;
  bool threadsAtWork_ = false;  // a batch has filled: the next go to the formatting threads
};

}  // namespace kav
