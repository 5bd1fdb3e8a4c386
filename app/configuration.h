// Loading the configuration of a run: defaults, the KAV_DEF environment entries and the command
// line, the list of input files from the file patterns, the option summary, and the output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kav {

/// Loads the settings and the file list from `savedEnvironment` and `arguments` (the first being
/// the program's name) and opens the output. Returns false after writing the reason. Without any
/// argument it shows the usage screen and ends the process with status 0.
bool loadConfiguration(const std::vector<std::string>& arguments);

/// The directory prefix of a file pattern: drive letter, colon and directory ending in a
/// backslash, in upper case. `\` and `/` both separate directories; a pattern without a
/// directory takes the current directory of its drive (reported as "getcurdir: ..." and taken as
/// the root when it cannot be read).
std::string splitDirectory(std::string_view pattern);

/// Starts the search for the files that `pattern` names. Returns false when none matches.
bool findFirstMatch(std::string_view pattern, std::string& name, std::string& hostPath);

/// Continues the search of the last `findFirstMatch`. Returns false when no match is left.
bool findNextMatch(std::string& name, std::string& hostPath);

}  // namespace kav
