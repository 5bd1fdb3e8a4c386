// One print job from start to end.
#pragma once

#include <string>
#include <vector>

namespace kav {

/// Runs the job: loads the configuration from `arguments` and `environment`, prints the banner,
/// writes the document with every listed file and closes the output. Returns the exit status:
/// 1 when the configuration fails, else 0 when the output closed cleanly and 255 when not.
int runJob(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);

}  // namespace kav
