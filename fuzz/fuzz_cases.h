// Cases for the fuzz targets, decoded from raw bytes, and the invariants their results must
// keep. Shared by the fuzz targets and by the test that renders documents of the corpus.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "textio/text_input.h"

namespace kav::fuzz {

/// While it lives, `reader()` reads an input file as read(2) does, but fails with EIO once the
/// file's offset has reached `failAt` bytes; reads before that deliver at most `step` bytes (0:
/// as many as asked for, up to `failAt`). One may live at a time.
class FailingReads {
 public:
  explicit FailingReads(off_t failAt, size_t step = 0);
  FailingReads(const FailingReads&) = delete;
  FailingReads& operator=(const FailingReads&) = delete;
  ~FailingReads();
  /// The reader to give a `TextInput` or a print.
  InputReader reader() const;
};

/// Decodes `data` into settings (a few flags chosen from a table, after `baseFlags`, then
/// `fontFlag` over the font they chose) and one or two input files, prints them as a run does
/// once loaded, and returns the document's bytes. When the case asks for it, the reads of its
/// input fail part-way (`FailingReads`); its document must then be that of the input cut short
/// where the reads failed, and the failure must be reported: `problems`, when given, receives
/// what is wrong with that.
std::string documentForCase(const uint8_t* data, size_t size, std::string* problems = nullptr,
                            const std::string& baseFlags = "", const std::string& fontFlag = "");

/// The flags that choose each text encoding, for running every case with each.
inline const char* const kEncodingFlags[] = {"-EN", "-EU", "-EL", "-EW"};

/// The flags that choose each font. Every case runs in each in turn, in one process, so that
/// nothing measured in one font is taken for another's.
inline const char* const kFontFlags[] = {"-FC", "-FH", "-FT"};

/// What is wrong with the document `bytes`: every line ends in CR LF; every string operand (or
/// array of strings, some after the name of a font of the prolog) is balanced and followed by a
/// show procedure; every page
/// image's GS is closed by its GR before the sheet ends; "pop" stands directly before every
/// "showpage". Empty when nothing is.
std::string documentProblems(const std::string& bytes);

/// Decodes `data` into a flag string and up to three KAV_DEFx environment entries, applies them
/// as the loader does, and returns what is wrong with the settings they leave (counts, margins,
/// grays, letters out of their bounds, a double quote left in the output name). Empty when
/// nothing is.
std::string flagCaseProblems(const uint8_t* data, size_t size);

}  // namespace kav::fuzz
