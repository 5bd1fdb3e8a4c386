#include <string_view>

#include "platform/config_files.h"

namespace kav {
namespace {

/// The value of the first entry of `environment` named `name`; empty when there is none.
std::string_view valueOf(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string_view(entry).substr(name.size() + 1);
    }
  }
  return {};
}

/// `directory` without the separators at its end (the root stays "/"); empty when it is not an
/// absolute path, which the base-directory rules ignore.
std::string absoluteDirectory(std::string_view directory) {
  if (!directory.starts_with('/')) return "";
  while (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
  return std::string(directory);
}

void addPath(std::vector<std::string>& paths, const std::string& directory) {
  if (directory.empty()) return;
  std::string path = directory + (directory == "/" ? "" : "/") + "kav/defaults";
  std::erase(paths, path);
  paths.push_back(path);
}

}  // namespace

std::vector<std::string> defaultsFilePaths(const std::vector<std::string>& environment) {
  std::vector<std::string> systemDirectories;
  std::string_view list = valueOf(environment, "XDG_CONFIG_DIRS");
  if (list.empty()) list = "/etc/xdg";
  while (!list.empty()) {
    size_t colon = list.find(':');
    systemDirectories.push_back(absoluteDirectory(list.substr(0, colon)));
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }

  std::vector<std::string> paths;
  for (auto it = systemDirectories.rbegin(); it != systemDirectories.rend(); ++it) {
    addPath(paths, *it);
  }
  std::string user = absoluteDirectory(valueOf(environment, "XDG_CONFIG_HOME"));
  if (user.empty()) {
    std::string home = absoluteDirectory(valueOf(environment, "HOME"));
    if (!home.empty()) user = home + (home == "/" ? "" : "/") + ".config";
  }
  addPath(paths, user);
  return paths;
}

}  // namespace kav
