/*
 * Reads host files through Win32 handles, with the same two contracts as the POSIX reader. One
 * function gives text or nothing; the other tells a missing file from an unreadable one, turning
 * Windows error codes into errno values for the message text.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/small_file.h"
#include "platform/wide_text.h"

namespace kav {

std::string readSmallFile(const std::string& path, size_t limit) {
  std::string text;
  // Sharing all three accesses lets the open succeed while another process has the file open for
  // writing.
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  if (GetFileType(file) == FILE_TYPE_DISK) {
    text.resize(limit);
    size_t used = 0;
    while (used < limit) {
      DWORD got = 0;
      // ReadFile counts in 32 bits, so a request is capped at 1 GiB: a 3 GiB limit takes at least
      // three reads to fill.
      DWORD wanted = static_cast<DWORD>(limit - used < (1u << 30) ? limit - used : (1u << 30));
      if (!ReadFile(file, text.data() + used, wanted, &got, nullptr)) {
        used = 0;
        break;
      }
      if (got == 0) break;
      used += got;
    }
    text.resize(used);
  }
  CloseHandle(file);
  return text;
}

TextFile readTextFile(const std::string& path, size_t limit) {
  TextFile file;
  std::wstring name = widen(path);
  // Directories are sorted out by attributes first, because CreateFileW without backup semantics
  // refuses them with a plain access error.
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return file;
    file.found = true;
    file.failure = std::strerror(errnoForWindowsError(error));
    return file;
  }
  file.found = true;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    file.failure = std::strerror(EISDIR);
    return file;
  }
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that vanishes after the attribute check ends here as a failure, with `found` still
  // true.
  int error = handle == INVALID_HANDLE_VALUE ? errnoForWindowsError(GetLastError()) : 0;
  char buffer[65536];
  while (error == 0) {
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      error = errnoForWindowsError(GetLastError());
    } else if (got == 0) {
      break;
    } else if (got > limit - file.text.size()) {
      error = EFBIG;
    } else {
      file.text.append(buffer, got);
    }
  }
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (error != 0) {
    file.text.clear();
    file.failure = std::strerror(error);
  }
  return file;
}

}  // namespace kav
