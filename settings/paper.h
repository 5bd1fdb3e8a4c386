// The -P flag: the paper that the sheets are laid out on and that the document asks the device
// for, named from a table, given as a size, or taken from the system.
#pragma once

#include <string>
#include <string_view>

namespace kav {

/// The file whose first word names the system's paper when PAPERSIZE (in `savedEnvironment`,
/// when not empty) does not; lines beginning with '#' are skipped. Exposed for tests.
extern std::string systemPaperFile;

/// Applies the text after "-P": a name of the table (Letter, Legal, Tabloid, Executive, A3, A4,
/// A5, B4, B5, in either case), SYSTEM (the system's paper, Letter when it names none the table
/// knows), or WIDTHxHEIGHT in inches, or in millimetres with "mm" after it, each side above 0
/// and at most 200 inches. Otherwise writes "Illegal -P option (%s) - Must be a paper name or
/// WIDTHxHEIGHT" (with a bell), changes nothing and returns false.
bool applyPaperFlag(std::string_view text);

}  // namespace kav
