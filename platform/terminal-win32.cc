#include <windows.h>

#include "platform/interruption.h"
#include "platform/terminal.h"

namespace kav {
namespace {

// The console input whose mode an event that ends the process must put back, and that mode.
HANDLE volatile restoreHandle = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;

void restoreMode() {
  HANDLE handle = restoreHandle;
  if (handle != INVALID_HANDLE_VALUE) SetConsoleMode(handle, savedMode);
}

}  // namespace

bool standardOutputIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int readKey() {
  // The console itself, not the standard input, which may be redirected.
  HANDLE console =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return kNoTerminal;
  if (!GetConsoleMode(console, &savedMode)) {
    CloseHandle(console);
    return kNoTerminal;
  }
  restoreHandle = console;
  addCleanUp(restoreMode);
  // No echo, no line editing; Ctrl-C stays an event, as a terminal's interrupt key does.
  SetConsoleMode(console, ENABLE_PROCESSED_INPUT);

  int key = kNoTerminal;
  while (key == kNoTerminal) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(console, &record, 1, &got) || got == 0) break;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    WORD virtualKey = record.Event.KeyEvent.wVirtualKeyCode;
    if (virtualKey == VK_SHIFT || virtualKey == VK_CONTROL || virtualKey == VK_MENU ||
        virtualKey == VK_CAPITAL) {
      continue;  // a modifier on its own is no key
    }
    // Escape has the code 27, also where the console leaves its character empty (Wine).
    wchar_t character = record.Event.KeyEvent.uChar.UnicodeChar;
    if (virtualKey == VK_ESCAPE) character = 27;
    key = character == 0 ? kKeyWithoutCode : static_cast<int>(character & 0xFF);
  }

  SetConsoleMode(console, savedMode);
  removeCleanUp(restoreMode);
  restoreHandle = INVALID_HANDLE_VALUE;
  CloseHandle(console);
  return key;
}

}  // namespace kav
