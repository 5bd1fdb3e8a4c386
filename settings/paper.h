// The -P flag: the paper that the sheets are laid out on and that the document asks the device
// for, named from a table, given as a size, or taken from the system.
#pragma once

#include <string>
#include <string_view>

namespace kav {

/// A paper of the table: its name as documents spell it and its size in inches, as the sheet
/// stands in portrait position.
struct Paper {
  const char* name;
  double width;
  double height;
};

/// The paper of the table called `name` in either case, or null when there is none.
const Paper* findPaper(std::string_view name);

/// The file whose first word names the system's paper when PAPERSIZE does not name it.
extern std::string systemPaperFile;

/// The system's paper name as Debian's paper library finds it: the value of PAPERSIZE in
/// `savedEnvironment` when it is not empty, else the first word of `systemPaperFile` (lines
/// beginning with '#' skipped); empty when neither gives one.
std::string systemPaperName();

/// Applies the text after "-P": a name of the table, SYSTEM (the system's paper, Letter when it
/// names none the table knows), or WIDTHxHEIGHT in inches, or in millimetres with "mm" after
/// it, each side above 0 and at most 200 inches. Otherwise writes "Illegal -P option (%s) - Must
/// be a paper name or WIDTHxHEIGHT" (with a bell), changes nothing and returns false.
bool applyPaperFlag(std::string_view text);

}  // namespace kav
