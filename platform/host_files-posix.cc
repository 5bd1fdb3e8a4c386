#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/ascii.h"
#include "platform/host_files.h"

namespace kav {
namespace {

constexpr int kDriveC = 2;

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

bool hasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool isHidden(std::string_view name) {
  return !name.empty() && name[0] == '.';
}

/// Strips a leading drive from `path`. False when the drive is not C.
bool stripDrive(std::string_view& path) {
  if (path.size() >= 2 && path[1] == ':') {
    char letter = lowerAscii(path[0]);
    if (letter >= 'a' && letter <= 'z') {
      if (letter != 'a' + kDriveC) return false;
      path.remove_prefix(2);
    }
  }
  return true;
}

std::string joinHost(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string joined = directory;
  if (joined.back() != '/') joined += '/';
  joined.append(name);
  return joined;
}

const char* directoryToOpen(const std::string& directory) {
  return directory.empty() ? "." : directory.c_str();
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

/// Finds the entry of host directory `directory` that `name` names: the exact spelling if it
/// exists, else the first in byte order that differs from it only in case.
bool resolveComponent(const std::string& directory, std::string_view name, std::string& found) {
  struct stat info;
  std::string exact = joinHost(directory, name);
  if (lstat(exact.c_str(), &info) == 0) {
    found.assign(name);
    return true;
  }
  DirHandle dir(opendir(directoryToOpen(directory)));
  if (!dir) return false;
  bool any = false;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view candidate(entry->d_name);
    if (equalsIgnoringCase(candidate, name) && (!any || candidate < found)) {
      found.assign(candidate);
      any = true;
    }
  }
  return any;
}

/// Resolves the directory components of a drive-less path; `hostDirectory` starts as the root
/// or the working directory (empty).
bool resolveDirectories(std::string_view path, std::string& hostDirectory) {
  hostDirectory = !path.empty() && isSeparator(path[0]) ? "/" : "";
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    if (end > start) {
      std::string name;
      if (!resolveComponent(hostDirectory, path.substr(start, end - start), name)) return false;
      hostDirectory = joinHost(hostDirectory, name);
    }
    start = end + 1;
  }
  return true;
}

/// Splits `path` at its last separator into the directory part (separator included) and the
/// last component.
void splitLast(std::string_view path, std::string_view& directory, std::string_view& last) {
  size_t separator = path.find_last_of("\\/");
  if (separator == std::string_view::npos) {
    directory = {};
    last = path;
  } else {
    directory = path.substr(0, separator + 1);
    last = path.substr(separator + 1);
  }
}

/// True when the entry `name` of the open directory `dirFd` is one that a search lists: not a
/// directory, symbolic links followed. A link that leads nowhere is no directory.
bool isListable(int dirFd, const char* name, unsigned char type) {
  if (type == DT_DIR) return false;
  if (type != DT_LNK && type != DT_UNKNOWN) return true;
  struct stat info;
  if (fstatat(dirFd, name, &info, 0) != 0) return true;
  return !S_ISDIR(info.st_mode);
}

}  // namespace

int currentDrive() {
  return kDriveC;
}

bool currentDirectory(int drive, std::string& directory, int& error) {
  if (drive != kDriveC + 1) {
    error = ENODEV;
    return false;
  }
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      error = errno;
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  size_t start = buffer.find_first_not_of('/');
  directory = start == std::string::npos ? std::string() : buffer.substr(start);
  std::replace(directory.begin(), directory.end(), '/', '\\');
  return true;
}

bool resolveHostPath(std::string_view path, bool matchLastComponent, std::string& hostPath) {
  if (!stripDrive(path)) return false;
  std::string_view directory, last;
  splitLast(path, directory, last);
  std::string hostDirectory;
  if (!resolveDirectories(directory, hostDirectory)) return false;
  std::string name(last);
  if (matchLastComponent && !last.empty() && !resolveComponent(hostDirectory, last, name)) {
    name.assign(last);
  }
  hostPath = joinHost(hostDirectory, name);
  if (hostPath.empty()) hostPath = ".";
  return true;
}

std::vector<FoundFile> findMatchingFiles(std::string_view pattern) {
  std::vector<FoundFile> found;
  if (!stripDrive(pattern)) return found;
  std::string_view directory, last;
  splitLast(pattern, directory, last);
  if (last.empty() || hasWildcard(directory)) return found;
  std::string hostDirectory;
  if (!resolveDirectories(directory, hostDirectory)) return found;

  DirHandle dir(opendir(directoryToOpen(hostDirectory)));
  if (!dir) return found;
  int dirFd = dirfd(dir.get());

  if (!hasWildcard(last)) {
    std::string name;
    if (resolveComponent(hostDirectory, last, name) && !isHidden(name) &&
        isListable(dirFd, name.c_str(), DT_UNKNOWN)) {
      found.push_back({name, joinHost(hostDirectory, name)});
    }
    return found;
  }

  while (dirent* entry = readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (isHidden(name) || !wildcardMatches(last, name)) continue;
    if (!isListable(dirFd, entry->d_name, entry->d_type)) continue;
    found.push_back({std::string(name), joinHost(hostDirectory, name)});
  }
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

}  // namespace kav
