/*
 * Runs a small table of clean-ups before a signal ends the process, and blocks or ignores signals
 * for other code. The first registration installs one shared handler; when a signal arrives, it
 * walks the table, puts the saved handlers back and raises the signal again. Table, count and
 * saved handlers are static, so the handler needs neither memory allocation nor a lock.
 */
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/interruption.h"

namespace kav {
namespace {

constexpr int kMostCleanUps = 4;

volatile CleanUp cleanUps[kMostCleanUps] = {};
int registered = 0;

// The handlers that were in place before ours, for the signals that have ours.
struct sigaction previousActions[NSIG];
volatile sig_atomic_t ours[NSIG] = {};

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : {
           SIGHUP,
           SIGINT,
           SIGQUIT,
           SIGTERM,
           SIGUSR1,
           SIGUSR2,
           SIGALRM,
           SIGVTALRM,
           SIGPROF,
           SIGXCPU,
           SIGIO,
#ifdef SIGPWR
           SIGPWR,
#endif
#ifdef SIGSTKFLT
           SIGSTKFLT,
#endif
       }) {
    sigaddset(&set, signalNumber);
  }
  // The real-time range is looped over because glibc settles its bounds only at run time.
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    sigaddset(&set, signalNumber);
  }
  return set;
}

void restorePreviousHandlers() {
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (ours[signalNumber]) {
      sigaction(signalNumber, &previousActions[signalNumber], nullptr);
      ours[signalNumber] = 0;
    }
  }
}

void runCleanUps() {
  for (int i = 0; i < kMostCleanUps; ++i) {
    CleanUp cleanUp = cleanUps[i];
    if (cleanUp != nullptr) cleanUp();
  }
}

void cleanUpAndReraise(int signalNumber) {
  int savedErrno = errno;
  runCleanUps();
  restorePreviousHandlers();
  // The signal is blocked while its handler runs: raised again, it takes its previous course
  // as soon as the handler returns.
  raise(signalNumber);
  // The previous course may be a handler that returns, and the interrupted code then goes on and
  // may still read errno.
  errno = savedErrno;
}

void installHandlers() {
  sigset_t ending = endingSignals();
  struct sigaction action = {};
  action.sa_handler = cleanUpAndReraise;
  // With every ending signal blocked during the handler, a second one cannot cut into the
  // clean-ups.
  action.sa_mask = ending;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (sigismember(&ending, signalNumber) != 1) continue;
    struct sigaction previous;
    // Under nohup, for example, SIGHUP arrives here as SIG_IGN and is left alone.
    if (sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
      continue;
    }
    previousActions[signalNumber] = previous;
    ours[signalNumber] = sigaction(signalNumber, &action, nullptr) == 0;
  }
}

}  // namespace

void addCleanUp(CleanUp cleanUp) {
  for (int i = 0; i < kMostCleanUps; ++i) {
    if (cleanUps[i] == nullptr) {
      cleanUps[i] = cleanUp;
      // The slot is filled first, so the handlers never go in before there is something to run.
      if (registered++ == 0) installHandlers();
      return;
    }
  }
}

void removeCleanUp(CleanUp cleanUp) {
  for (int i = 0; i < kMostCleanUps; ++i) {
    if (cleanUps[i] == cleanUp) {
      cleanUps[i] = nullptr;
      // With two registered, the first removal leaves 1 and keeps the handlers; the second reaches
      // 0 and restores them.
      if (--registered == 0) restorePreviousHandlers();
      return;
    }
  }
}

void endProcessNow(std::string_view message, int status) {
  // A message cut short has nowhere to be reported.
  if (write(STDERR_FILENO, message.data(), message.size()) < 0) {
  }
  // Called directly, since `_exit` raises no signal that would run them.
  runCleanUps();
  _exit(status);
}

HeldInterruptions::HeldInterruptions() {
  sigset_t ending = endingSignals();
  // Saving the old mask lets holds nest: an inner one restores a mask that still blocks these
  // signals.
  sigprocmask(SIG_BLOCK, &ending, &previous_);
}

HeldInterruptions::~HeldInterruptions() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

SignalsKeptFromNewThreads::SignalsKeptFromNewThreads() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous_);
}

SignalsKeptFromNewThreads::~SignalsKeptFromNewThreads() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void ignoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// Only builds the set. A child needs it because ignored signals stay ignored across exec.
SignalMask writeSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGXFSZ);
  return set;
}

}  // namespace kav
