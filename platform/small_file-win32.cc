#include <windows.h>

#include "platform/small_file.h"
#include "platform/wide_text.h"

namespace kav {

std::string readSmallFile(const std::string& path, size_t limit) {
  std::string text;
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  if (GetFileType(file) == FILE_TYPE_DISK) {
    text.resize(limit);
    size_t used = 0;
    while (used < limit) {
      DWORD got = 0;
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

}  // namespace kav
