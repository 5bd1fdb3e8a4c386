#include <string_view>

#include "platform/ascii.h"
#include "platform/config_files.h"

namespace kav {
namespace {

/// The value of the first entry of `environment` named `name`, the letters' case aside, as
/// Windows names its variables; empty when there is none.
std::string_view valueOf(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        equalsIgnoringCase(std::string_view(entry).substr(0, name.size()), name)) {
      return std::string_view(entry).substr(name.size() + 1);
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> defaultsFilePaths(const std::vector<std::string>& environment) {
  std::vector<std::string> paths;
  for (std::string_view name : {"PROGRAMDATA", "APPDATA"}) {
    std::string_view directory = valueOf(environment, name);
    while (directory.ends_with('\\') || directory.ends_with('/')) directory.remove_suffix(1);
    if (directory.empty()) continue;
    std::string path = std::string(directory) + "\\kav\\defaults";
    std::erase(paths, path);
    paths.push_back(path);
  }
  return paths;
}

}  // namespace kav
