#include <errno.h>
#include <windows.h>

#include <algorithm>

#include "platform/ascii.h"
#include "platform/host_files.h"
#include "platform/wide_text.h"

// Windows has the drives, the per-drive current directories and the case-blind names that the
// MS-DOS paths of KAV speak of: paths go to the system nearly as they are written.

namespace kav {
namespace {

bool hasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

/// Drive number counted from 0 for A of the drive letter `letter`, or -1 for no letter.
int driveOfLetter(char letter) {
  letter = upperAscii(letter);
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

bool driveExists(int drive) {
  return drive >= 0 && drive < 26 && (GetLogicalDrives() >> drive & 1) != 0;
}

/// False when `path` begins with a drive that the system does not have.
bool driveOfPathExists(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return true;
  int drive = driveOfLetter(path[0]);
  return drive < 0 || driveExists(drive);
}

/// The directory part of `path` (through its last separator, or its drive) and its last
/// component.
void splitLast(std::string_view path, std::string_view& directory, std::string_view& last) {
  size_t separator = path.find_last_of("\\/");
  size_t start = separator != std::string_view::npos  ? separator + 1
                 : path.size() >= 2 && path[1] == ':' ? 2
                                                      : 0;
  directory = path.substr(0, start);
  last = path.substr(start);
}

/// `path` with `\` for every separator.
std::string windowsPath(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

bool isDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesW(widen(path.empty() ? "." : path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

/// An entry of a directory as the search lists it.
struct Entry {
  std::string name;
  DWORD attributes;
};

/// Every entry of `directory` (a Windows path ending in a separator or a drive, or empty for
/// the current directory), through the system's listing with the wildcard `*`, so that no
/// short name and no wildcard rule of the system's own takes part.
std::vector<Entry> listDirectory(const std::string& directory) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(widen(directory + "*").c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    entries.push_back({narrow(data.cFileName), data.dwFileAttributes});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

/// True when a wildcard lists `entry`: neither a directory nor hidden (by its attribute, or by a
/// name that begins with a dot, as on other hosts). A name given whole lists any entry but a
/// directory.
bool isListable(const Entry& entry, bool wildcard) {
  if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  return !wildcard || ((entry.attributes & FILE_ATTRIBUTE_HIDDEN) == 0 && !entry.name.empty() &&
                       entry.name[0] != '.');
}

/// The entry of `entries` that `name` names: the exact spelling if it is there, else the first in
/// byte order that differs from it only in case; null when there is none.
const Entry* spelledEntry(const std::vector<Entry>& entries, std::string_view name) {
  const Entry* named = nullptr;
  for (const Entry& entry : entries) {
    if (entry.name == name) return &entry;
    if (equalsIgnoringCase(entry.name, name) && (named == nullptr || entry.name < named->name)) {
      named = &entry;
    }
  }
  return named;
}

}  // namespace

int currentDrive() {
  wchar_t buffer[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
  if (length >= 2 && length < MAX_PATH && buffer[1] == L':' && buffer[0] < 0x80) {
    int drive = driveOfLetter(static_cast<char>(buffer[0]));
    if (drive >= 0) return drive;
  }
  return 2;  // a network directory has no letter: drive C stands for it
}

bool currentDirectory(int drive, std::string& directory, int& error) {
  if (!driveExists(drive - 1)) {
    error = ENODEV;
    return false;
  }
  // The system keeps a current directory for each drive; the full path of "X:" is it.
  wchar_t driveName[3] = {static_cast<wchar_t>(L'A' + drive - 1), L':', L'\0'};
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length;
  while ((length = GetFullPathNameW(driveName, static_cast<DWORD>(buffer.size()), buffer.data(),
                                    nullptr)) >= buffer.size()) {
    buffer.resize(length + 1);
  }
  if (length == 0) {
    error = errnoForWindowsError(GetLastError());
    return false;
  }
  buffer.resize(length);
  std::string full = narrow(buffer);
  size_t start = full.size() >= 2 && full[1] == ':' ? 2 : 0;
  start = full.find_first_not_of('\\', start);
  size_t end = full.find_last_not_of('\\');
  directory = start == std::string::npos ? std::string() : full.substr(start, end + 1 - start);
  return true;
}

bool resolveHostPath(std::string_view path, bool matchLastComponent, std::string& hostPath) {
  if (!driveOfPathExists(path)) return false;
  std::string_view directory, last;
  splitLast(path, directory, last);
  std::string hostDirectory = windowsPath(directory);
  if (!hostDirectory.empty() && !isDirectory(hostDirectory)) return false;
  std::string name(last);
  if (matchLastComponent && !last.empty()) {
    // The file system matches case-blind by itself; the name is taken as it spells it.
    std::vector<Entry> entries = listDirectory(hostDirectory);
    const Entry* named = spelledEntry(entries, last);
    if (named != nullptr) name = named->name;
  }
  hostPath = hostDirectory + name;
  if (hostPath.empty()) hostPath = ".";
  return true;
}

std::vector<FoundFile> findMatchingFiles(std::string_view pattern) {
  std::vector<FoundFile> found;
  if (!driveOfPathExists(pattern)) return found;
  std::string_view directory, last;
  splitLast(pattern, directory, last);
  if (last.empty() || hasWildcard(directory)) return found;
  std::string hostDirectory = windowsPath(directory);
  std::vector<Entry> entries = listDirectory(hostDirectory);

  if (!hasWildcard(last)) {
    const Entry* named = spelledEntry(entries, last);
    if (named != nullptr && isListable(*named, false)) {
      found.push_back({named->name, hostDirectory + named->name});
    }
    return found;
  }

  for (const Entry& entry : entries) {
    if (!isListable(entry, true) || !wildcardMatches(last, entry.name)) continue;
    found.push_back({entry.name, hostDirectory + entry.name});
  }
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

}  // namespace kav
