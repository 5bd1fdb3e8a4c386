// Loading the configuration of a run: defaults, the KAV_DEF environment entries and the command
// line, the list of input files from the file patterns, the option summary, and the output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kav {

/// How loading ended.
enum class LoadOutcome {
  kReady,   // settings, file list and output are ready for the document
  kDone,    // a screen was shown instead (usage, --help, --version): the run ends with status 0
  kFailed,  // the reason has been written: the run ends with status 1
};

/// Loads the settings and the file list from `savedEnvironment` and `arguments` (the first being
/// the program's name) and opens the output. An argument "--help" or "--version" anywhere on the
/// command line shows its screen before anything else is looked at; without any argument the
/// usage screen is shown once `KAV_DEF` has been applied. A lone "-" lists the standard input.
LoadOutcome loadConfiguration(const std::vector<std::string>& arguments);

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
