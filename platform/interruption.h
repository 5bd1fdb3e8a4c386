// The signals that end a run. One owner installs their handlers: a handler runs the clean-ups
// that must not be skipped (the spooler stopped, the terminal's modes put back) and then lets
// the signal end the process as it would have without KAV's handler.
#pragma once

#include <signal.h>

#include <string_view>

namespace kav {

#if defined(_WIN32)
/// Windows has no signal masks: its console events are held back by a lock of the layer's own.
struct SignalMask {};
#else
/// A set of signals, as a child process starts with it.
using SignalMask = sigset_t;
#endif

/// A clean-up run by a signal handler: it may make async-signal-safe calls only.
using CleanUp = void (*)();

/// Has `cleanUp` run when a signal arrives that ends the process by default (SIGINT, SIGTERM,
/// SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR,
/// SIGSTKFLT and the real-time signals; on Windows the console's Ctrl-C, Ctrl-Break, close,
/// log-off and shut-down events); the signal then ends the process. The first clean-up
/// installs the handlers and saves the previous ones; a signal that the process was started
/// ignoring stays ignored. At most four clean-ups are registered at once.
void addCleanUp(CleanUp cleanUp);

/// Withdraws `cleanUp`; withdrawing the last one puts the previous handlers back.
void removeCleanUp(CleanUp cleanUp);

/// Ends the process from any thread, at any time: writes `message` to the standard error stream
/// in one write, runs the clean-ups of `addCleanUp` as a signal that ends the process would, and
/// exits with `status` at once. No destructor runs and no lock is taken on the way, so a thread
/// that holds one, or waits for one, cannot stop the end; an unfinished unnamed output simply
/// goes with the process.
[[noreturn]] void endProcessNow(std::string_view message, int status);

/// Holds back the signals of `addCleanUp` while it lives, so that a resource and its clean-up
/// come into being together; a signal that arrives meanwhile is delivered when it ends.
class HeldInterruptions {
 public:
  HeldInterruptions();
  HeldInterruptions(const HeldInterruptions&) = delete;
  HeldInterruptions& operator=(const HeldInterruptions&) = delete;
  ~HeldInterruptions();
  /// The signal mask from before, for a child process to start with.
  const SignalMask& previousMask() const { return previous_; }

 private:
  SignalMask previous_;
};

/// Keeps every signal from the calling thread while it lives, so that a thread started meanwhile
/// inherits a mask that takes none and the handlers go on running on the thread they always ran
/// on. (Windows delivers console events on a thread of their own: there it does nothing.)
class SignalsKeptFromNewThreads {
 public:
  SignalsKeptFromNewThreads();
  SignalsKeptFromNewThreads(const SignalsKeptFromNewThreads&) = delete;
  SignalsKeptFromNewThreads& operator=(const SignalsKeptFromNewThreads&) = delete;
  ~SignalsKeptFromNewThreads();

 private:
  SignalMask previous_;
};

/// Ignores SIGPIPE and SIGXFSZ, so that a reader that goes away, or a file that may grow no
/// further, is a write error of the document rather than the end of the process.
void ignoreWriteSignals();

/// The signals that `ignoreWriteSignals` ignores, for a child process to take back at their
/// defaults.
SignalMask writeSignals();

}  // namespace kav
