// The host file system presented as one MS-DOS drive: the host root is drive C, the only drive;
// `\` and `/` both separate directories; names match without regard to the case of ASCII
// letters, the exact spelling preferred.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"

namespace kav {

/// The current drive, counted from 0 for A: always 2, drive C.
int currentDrive();

/// The current directory of `drive` (counted from 1 for A) as MS-DOS reports it: the host working
/// directory with `\` separators, without drive and leading separator, empty at the root.
/// Returns false with `error` set to an errno value when the drive does not exist (ENODEV) or the
/// working directory cannot be read.
bool currentDirectory(int drive, std::string& directory, int& error);

/// Turns the MS-DOS path `path` into a host path. Every directory of it is matched
/// case-insensitively; the last component too when `matchLastComponent` is set, otherwise it is
/// taken as written. Returns false when the path names another drive or a directory on the way
/// does not exist.
bool resolveHostPath(std::string_view path, bool matchLastComponent, std::string& hostPath);

/// A file that a search found: its name as the host spells it, and the host path to open.
struct FoundFile {
  std::string name;
  std::string hostPath;
};

/// Lists the files that the MS-DOS pattern `pattern` names, with the rules of a find-first search
/// for ordinary and read-only files: the last component is a wildcard (`*`, `?`, letters in
/// either case, a trailing `.*` also matching names without a dot), directories never match,
/// and matches come in byte order of their names. A wildcard matches only regular files, links
/// to them and links that lead nowhere, and never a hidden entry (a name that begins with a
/// dot); a pattern without wildcards names at most one file, of any kind but a directory, hidden
/// or not. Each directory
/// is read at most once while it stays unchanged. Other drives hold no files.
std::vector<FoundFile> findMatchingFiles(std::string_view pattern);

/// `wildcardMatches` without the rule that `.*` also matches a name without a dot.
inline bool wildcardMatchesFrom(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || lowerAscii(pattern[p]) == lowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

/// True when `name` matches the wildcard `pattern` as a search does (case-insensitively). The
/// matching step of `findMatchingFiles`, exposed for tests.
inline bool wildcardMatches(std::string_view pattern, std::string_view name) {
  if (wildcardMatchesFrom(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         wildcardMatchesFrom(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace kav
