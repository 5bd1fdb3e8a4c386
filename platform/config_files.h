// Where the host keeps the files of standing choices, for the system and for the user.
#pragma once

#include <string>
#include <vector>

namespace kav {

/// The host paths of the defaults files, in the order they are applied, so that a later one
/// overrides an earlier one: the system's files, then the user's. `environment` holds the
/// process's NAME=value entries. On POSIX hosts these are `kav/defaults` under each directory of
/// XDG_CONFIG_DIRS (default /etc/xdg), the last listed first, then under XDG_CONFIG_HOME
/// (default $HOME/.config); empty and relative directories are ignored. On Windows they are
/// `kav\defaults` under %PROGRAMDATA%, then under %APPDATA%. A path is listed once, at the last
/// place it takes.
std::vector<std::string> defaultsFilePaths(const std::vector<std::string>& environment);

}  // namespace kav
