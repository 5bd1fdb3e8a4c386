// The console's terminal: whether the standard output is one, and one key read from it.
#pragma once

namespace kav {

/// True when the standard output is a terminal.
bool standardOutputIsTerminal();

/// What `readKey` returns besides a character code.
inline constexpr int kKeyWithoutCode = -1;  // a key that sends an escape sequence (arrows, F-keys)
inline constexpr int kNoTerminal = -2;      // there is no controlling terminal to read from

/// Waits for one key from the controlling terminal (not the standard input), without echo and
/// without waiting for Enter, and returns its character code (27 only for a lone Escape). The
/// terminal's modes are restored before it returns, and also when a signal ends the process
/// while it waits.
int readKey();

}  // namespace kav
