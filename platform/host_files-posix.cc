#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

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

/// One entry of a listed directory: where its name stands in the listing's names, and its type
/// as the listing reports it.
struct ListedEntry {
  uint32_t offset;
  uint32_t length;
  unsigned char type;
};

/// A hash of `name` that does not depend on the case of its ASCII letters (FNV-1a).
uint32_t hashIgnoringCase(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(lowerAscii(c))) * 16777619u;
  return hash;
}

/// A directory's entries as the listing reports them, their names held together, with a table
/// that finds for a name the entry that comes first in byte order among those that differ from
/// it only in case, and the times at which the directory was last changed when it was listed. A
/// listing made in the same second as the directory's last change is not kept: a change after
/// it could carry the same time.
struct Listing {
  timespec modified;
  timespec changed;
  bool settled;
  std::string names;
  std::vector<ListedEntry> entries;
  std::vector<uint32_t> slots;  // open addressing: an entry's index + 1, or 0 for a free slot

  std::string_view name(const ListedEntry& entry) const {
    return std::string_view(names).substr(entry.offset, entry.length);
  }

  /// The slot that holds the entry spelled as `wanted` in any case, or the free slot where it
  /// would go.
  uint32_t& slotFor(std::string_view wanted) {
    size_t mask = slots.size() - 1;
    for (size_t i = hashIgnoringCase(wanted) & mask;; i = (i + 1) & mask) {
      if (slots[i] == 0 || equalsIgnoringCase(name(entries[slots[i] - 1]), wanted)) {
        return slots[i];
      }
    }
  }

  void index() {
    size_t size = 16;
    while (size < 2 * entries.size()) size *= 2;
    slots.assign(size, 0);
    for (uint32_t i = 0; i < entries.size(); ++i) {
      uint32_t& slot = slotFor(name(entries[i]));
      if (slot == 0 || name(entries[i]) < name(entries[slot - 1])) slot = i + 1;
    }
  }
};

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/// The entries of the host directory `directory`, listed once and kept while the directory
/// stays unchanged, so that a search or a lookup does not read a large directory again for
/// every name. Null when it cannot be read.
Listing* listDirectory(const std::string& directory) {
  static std::map<std::pair<dev_t, ino_t>, Listing> listings;
  struct stat info;
  if (stat(directoryToOpen(directory), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
  auto key = std::make_pair(info.st_dev, info.st_ino);
  auto known = listings.find(key);
  if (known != listings.end() && known->second.settled &&
      sameTime(known->second.modified, info.st_mtim) &&
      sameTime(known->second.changed, info.st_ctim)) {
    return &known->second;
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  DirHandle dir(opendir(directoryToOpen(directory)));
  if (!dir) return nullptr;
  bool settled = info.st_mtim.tv_sec < now.tv_sec && info.st_ctim.tv_sec < now.tv_sec;
  Listing listing{info.st_mtim, info.st_ctim, settled, {}, {}, {}};
  while (dirent* entry = readdir(dir.get())) {
    size_t length = std::strlen(entry->d_name);
    listing.entries.push_back({static_cast<uint32_t>(listing.names.size()),
                               static_cast<uint32_t>(length), entry->d_type});
    listing.names.append(entry->d_name, length);
  }
  listing.index();
  return &(listings[key] = std::move(listing));
}

/// The most letters of a name whose spellings are tried one by one (64 spellings) before the
/// directory is listed instead.
constexpr size_t kMostLettersTried = 6;

/// Looks for the spellings of `name` that differ from it only in case by trying each, in byte
/// order (at every letter the upper case before the lower case), when it has few letters.
/// 1 with `found` set to the first that exists, 0 when none does, -1 when there are too many
/// spellings to try.
int trySpellings(const std::string& directory, std::string_view name, std::string& found) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i) {
    if (lowerAscii(name[i]) != upperAscii(name[i])) letters.push_back(i);
  }
  if (letters.size() > kMostLettersTried) return -1;
  int dirFd = open(directoryToOpen(directory), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  std::string spelling(name);
  int result = 0;
  for (size_t variant = 0; variant < (size_t{1} << letters.size()) && result == 0; ++variant) {
    for (size_t j = 0; j < letters.size(); ++j) {
      char c = name[letters[j]];
      bool lower = ((variant >> (letters.size() - 1 - j)) & 1) != 0;
      spelling[letters[j]] = lower ? lowerAscii(c) : upperAscii(c);
    }
    struct stat info;
    if (spelling != name && fstatat(dirFd, spelling.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      found = spelling;
      result = 1;
    }
  }
  close(dirFd);
  return result;
}

/// Finds the entry of host directory `directory` that `name` names: the exact spelling if it
/// exists, else the first in byte order that differs from it only in case.
bool resolveComponent(const std::string& directory, std::string_view name, std::string& found) {
  struct stat info;
  std::string exact = joinHost(directory, name);
  if (lstat(exact.c_str(), &info) == 0) {
    found.assign(name);
    return true;
  }
  int tried = trySpellings(directory, name, found);
  if (tried >= 0) return tried == 1;
  Listing* listing = listDirectory(directory);
  if (!listing) return false;
  uint32_t match = listing->slotFor(name);
  if (match == 0) return false;
  found.assign(listing->name(listing->entries[match - 1]));
  return true;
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

/// What a search lists: with a wildcard, regular files, links to them and links that lead
/// nowhere (a FIFO or a device would make the run wait for a writer); named exactly, any file
/// that is not a directory. Symbolic links are followed.
enum class Listable { kRegular, kNotDirectory };

/// True when the entry of host path `path`, of the type `type` that a listing reports, is one
/// that a search lists under `rule`.
bool isListable(const std::string& path, unsigned char type, Listable rule) {
  if (type == DT_DIR) return false;
  if (type == DT_REG) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return rule == Listable::kNotDirectory;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);  // a link to nowhere
  }
  if (rule == Listable::kRegular) return S_ISREG(info.st_mode);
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

  if (!hasWildcard(last)) {
    std::string name;
    if (resolveComponent(hostDirectory, last, name)) {
      std::string path = joinHost(hostDirectory, name);
      if (isListable(path, DT_UNKNOWN, Listable::kNotDirectory)) found.push_back({name, path});
    }
    return found;
  }

  const Listing* listing = listDirectory(hostDirectory);
  if (!listing) return found;
  for (const ListedEntry& entry : listing->entries) {
    std::string_view name = listing->name(entry);
    if (isHidden(name) || !wildcardMatches(last, name)) continue;
    std::string path = joinHost(hostDirectory, name);
    if (isListable(path, entry.type, Listable::kRegular))
      found.push_back({std::string(name), path});
  }
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

}  // namespace kav
