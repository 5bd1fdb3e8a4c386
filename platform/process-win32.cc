#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/process.h"
#include "platform/wide_text.h"

namespace kav {

void prepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2) {
      // NUL opened the other way round: reading a closed output or writing a closed input fails.
      int held = _wopen(L"NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
      if (held >= 0 && held != fd) {
        _dup2(held, fd);
        _close(held);
      }
    }
    _setmode(fd, _O_BINARY);
  }
  // Messages and headers are UTF-8; so is the text a console shows.
  SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> commandArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> environment;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return environment;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    std::wstring_view text(entry);
    // Entries such as "=C:=C:\WORK" hold the current directories of the drives.
    if (text[0] != L'=') environment.push_back(narrow(text));
    entry += text.size() + 1;
  }
  FreeEnvironmentStringsW(block);
  return environment;
}

int availableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

std::string programDirectory() { return {}; }

int runProgram(const std::string&, const std::vector<std::string>&, std::string_view,
               std::string& output) {
  // Windows cuts faces down in the process itself, with the system's own service.
  output.clear();
  return -1;
}

// No program runs beside the process on Windows: what it would answer is asked of the host.
Coprocess::~Coprocess() { stop(); }
bool Coprocess::start(const std::string&, const std::vector<std::string>&) { return false; }
bool Coprocess::send(std::string_view) { return false; }
bool Coprocess::receive(size_t, std::string&) { return false; }
void Coprocess::stop() { running_ = false; }

}  // namespace kav
