#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include "platform/interruption.h"

namespace kav {
namespace {

constexpr int kMostCleanUps = 4;

volatile CleanUp cleanUps[kMostCleanUps] = {};
int registered = 0;

// Held by `HeldInterruptions`: an event that arrives meanwhile waits for it. The console runs
// its handler on a thread of its own, so waiting there holds back nothing else.
CRITICAL_SECTION* heldLock() {
  static CRITICAL_SECTION lock;
  static bool ready = (InitializeCriticalSection(&lock), true);
  (void)ready;
  return &lock;
}

void runCleanUps() {
  for (int i = 0; i < kMostCleanUps; ++i) {
    CleanUp cleanUp = cleanUps[i];
    if (cleanUp != nullptr) cleanUp();
  }
}

BOOL WINAPI cleanUpAndEnd(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  EnterCriticalSection(heldLock());
  runCleanUps();
  // The event then takes its usual course: the process ends as it would have without KAV.
  return FALSE;
}

}  // namespace

void addCleanUp(CleanUp cleanUp) {
  for (int i = 0; i < kMostCleanUps; ++i) {
    if (cleanUps[i] == nullptr) {
      cleanUps[i] = cleanUp;
      if (registered++ == 0) SetConsoleCtrlHandler(cleanUpAndEnd, TRUE);
      return;
    }
  }
}

void removeCleanUp(CleanUp cleanUp) {
  for (int i = 0; i < kMostCleanUps; ++i) {
    if (cleanUps[i] == cleanUp) {
      cleanUps[i] = nullptr;
      if (--registered == 0) SetConsoleCtrlHandler(cleanUpAndEnd, FALSE);
      return;
    }
  }
}

void endProcessNow(std::string_view message, int status) {
  // A message cut short has nowhere to be reported.
  _write(2, message.data(), static_cast<unsigned>(message.size()));
  runCleanUps();
  _exit(status);
}

HeldInterruptions::HeldInterruptions() {
  EnterCriticalSection(heldLock());
}

HeldInterruptions::~HeldInterruptions() {
  LeaveCriticalSection(heldLock());
}

SignalsKeptFromNewThreads::SignalsKeptFromNewThreads() {}

SignalsKeptFromNewThreads::~SignalsKeptFromNewThreads() {}

void ignoreWriteSignals() {
  // A write to a pipe whose reader has gone fails with EPIPE on Windows; there is no signal.
}

SignalMask writeSignals() {
  return {};
}

}  // namespace kav
