// The helpers of test_support.h that name Windows paths.
#include <windows.h>

#include "platform/wide_text.h"
#include "tests/test_support.h"

namespace kav::testing {

// Creates a fresh temporary directory, counting a serial up behind the process id until a name is
// free, and spells such a directory as an upper-case prefix with backslashes.
std::string makeTemporaryDirectory() {
  wchar_t base[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, base);
  for (unsigned serial = 0;; ++serial) {
    std::wstring path = std::wstring(base) + L"kav-test-" + std::to_wstring(GetCurrentProcessId()) +
                        L"-" + std::to_wstring(serial);
    if (CreateDirectoryW(path.c_str(), nullptr)) return narrow(path);
    // Another serial helps just when the name is taken; other errors would repeat without end, so
    // they return an empty path.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
}

std::string prefixOf(const TempDir& dir) {
  std::string text;
  for (char c : dir.path()) text += c == '/' ? '\\' : static_cast<char>(toupper(c));
  return text + "\\";
}

}  // namespace kav::testing
