// Loading the configuration of a run: defaults, the defaults files, the KAV_DEF environment
// entries and the command line, the list of input files from the file patterns, the option
// summary, and the output.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "textio/document_writer.h"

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
/// usage screen is shown once the defaults files and `KAV_DEF` have been applied. A lone "-"
/// lists the standard input. When ready, `output` is the document's writer.
LoadOutcome loadConfiguration(const std::vector<std::string>& arguments,
                              std::unique_ptr<DocumentWriter>& output);

/// The directory prefix of a file pattern: drive letter, colon and directory ending in a
/// backslash, in upper case. `\` and `/` both separate directories; a pattern without a
/// directory takes the current directory of its drive (reported as "getcurdir: ..." and taken as
/// the root when it cannot be read).
std::string splitDirectory(std::string_view pattern);

/// One search for the files of a pattern: its matches, in the order the file system reports
/// them, and the next one to hand out.
struct FileSearch {
  std::vector<FoundFile> matches;
  size_t next = 0;
};

/// Starts `search` for the files that `pattern` names. Returns the first match, or null when none
/// matches; the match lives as long as `search`.
const FoundFile* findFirstMatch(std::string_view pattern, FileSearch& search);

/// Continues `search`. Returns the next match, or null when no match is left.
const FoundFile* findNextMatch(FileSearch& search);

}  // namespace kav
