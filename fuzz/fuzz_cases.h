// Cases for the fuzz targets, decoded from raw bytes, and the invariants their results must
// keep. Shared by the fuzz targets and by the test that renders documents of the corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kav::fuzz {

/// Decodes `data` into settings (a few flags chosen from a table, after `flags`) and one or two
/// input files, prints them as a run does once loaded, and returns the document's bytes.
std::string documentForCase(const uint8_t* data, size_t size, const std::string& flags = "");

/// The flags that choose each text encoding, for running every case with each.
inline const char* const kEncodingFlags[] = {"-EN", "-EU", "-EL", "-EW"};

/// What is wrong with the document `bytes`: every line ends in CR LF; every string operand (or
/// array of strings and glyph-name arrays) is balanced and followed by a show procedure; every page
/// image's GS is closed by its GR before the sheet ends; "pop" stands directly before every
/// "showpage". Empty when nothing is.
std::string documentProblems(const std::string& bytes);

/// Decodes `data` into a flag string and up to three KAV_DEFx environment entries, applies them
/// as the loader does, and returns what is wrong with the settings they leave (counts, margins,
/// grays, letters out of their bounds). Empty when nothing is.
std::string flagCaseProblems(const uint8_t* data, size_t size);

}  // namespace kav::fuzz
