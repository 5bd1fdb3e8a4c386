/*
 * Applies the defaults files to the shared printSettings, line by line and in path order. An
 * unreadable file is only reported, while a failed flag ends the whole pass; nothing here undoes
 * the flags applied before it.
 */
#include "settings/defaults_files.h"

#include <algorithm>
#include <string>

#include "platform/config_files.h"
#include "platform/small_file.h"
#include "settings/console.h"
#include "settings/flag_text.h"
#include "settings/flags.h"
#include "settings/print_settings.h"

namespace kav {

bool applyDefaultsText(std::string_view text) {
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // The explicit length keeps the NUL in the set; a plain literal would end before it.
  static constexpr std::string_view kLineEnds("\n\r\0", 3);
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  bool applied = true;
  size_t at = 0;
  while (applied && at < text.size()) {
    // Without a line end the search gives npos, clamped here: in "ab\ncd" the second line runs
    // from 3 to 5, and `at` becomes 6, ending the loop.
    size_t end = std::min(text.find_first_of(kLineEnds, at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    size_t first = skipBlanks(line, 0);
    if (first < line.size() && line[first] == '#') continue;
    applied = applyFlagString(line);
  }
  // A title asked for on the last line does not reach into the next file or the command line.
  printSettings.titlePending = false;
  return applied;
}

bool applyDefaultsFiles() {
  for (const std::string& path : defaultsFilePaths(savedEnvironment)) {
    TextFile file = readTextFile(path, kMaxDefaultsFileSize);
    if (!file.failure.empty()) {
      writeError("\aDefaults " + shownText(path) + " could not be read: " + file.failure + "\n");
    } else if (!applyDefaultsText(file.text)) {
      return false;
    }
  }
  return true;
}

}  // namespace kav
