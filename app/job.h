// One print job from start to end.
#pragma once

#include <string>
#include <vector>

namespace kav {

/// Runs the job: loads the configuration from `arguments` and `environment`, prints the banner,
/// writes the document and closes the output. Returns the exit status: 1 when the configuration
/// fails, 0 when a screen (usage, help, version) took the place of the document, else 0 when the
/// output closed cleanly and 255, after telling why, when not.
int runJob(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);

/// Writes the document of the loaded configuration to its output (which stays open): the
/// comments, prolog and first sheet, every file of the list with its progress message, and the
/// final close of the last page image.
void writeDocument();

}  // namespace kav
