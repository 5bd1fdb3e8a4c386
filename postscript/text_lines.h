// The body lines of the run's files: each input file read in chunks of at most 499 characters,
// split at form feeds into segments, each written as one body line (or, with -C and -N, laid
// out into body lines) with its tabs expanded and its string delimiters escaped, page images
// begun at form feeds and when full. Most lines go to the formatting threads in batches.
#pragma once

#include <memory>

#include "settings/print_settings.h"
#include "textio/document_writer.h"
#include "textio/text_input.h"

namespace kav {

/// What printing takes from outside, so that a test or a fuzzer can set it for one run.
struct PrintEnvironment {
  /// The most threads that format body lines beside the one that reads the text (0: it formats
  /// them itself), or -1: as many as the processors allow. The document is the same either way.
  int formattingThreads = -1;
  /// How input files are read (null: the system's read).
  InputReader readInput = nullptr;
};

class BodyLinePrinter;

/// Prints the run's files into `out`, the document, one after the other.
class TextPrinter {
 public:
  TextPrinter(DocumentWriter& out, const PrintEnvironment& environment);
  TextPrinter(const TextPrinter&) = delete;
  TextPrinter& operator=(const TextPrinter&) = delete;
  ~TextPrinter();

  /// The input file being printed.
  TextInput& input();

  /// Opens the file of `entry` (its host path, or the standard input) as the input, forgetting
  /// all of the file before. False when it cannot be opened.
  bool openInput(const FileEntry& entry);

  /// Prints all of the input as page images of the current file.
  void printFile();

 private:
  std::unique_ptr<BodyLinePrinter> printer_;
};

}  // namespace kav
