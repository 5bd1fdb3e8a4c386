// The owner of the ending signals: clean-ups run before the signal takes its course, the
// handlers that were in place come back, and a signal the process was started ignoring stays
// ignored.

#include "platform/interruption.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kav {
namespace {

int cleanUpPipe = -1;

void writeMark() {
  if (write(cleanUpPipe, "c", 1) != 1) _exit(3);
}

void otherCleanUp() {}

void previousHandler(int) {}

sighandler_t handlerOf(int signalNumber) {
  struct sigaction current;
  sigaction(signalNumber, nullptr, &current);
  return current.sa_handler;
}

TEST(Interruption, CleanUpsRunAndTheSignalEndsTheProcess) {
  for (int signalNumber : {SIGINT, SIGQUIT, SIGUSR2, SIGPWR, SIGRTMIN + 3}) {
    SCOPED_TRACE(strsignal(signalNumber));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct rlimit noCore = {0, 0};  // SIGQUIT would leave a core file
      setrlimit(RLIMIT_CORE, &noCore);
      cleanUpPipe = fds[1];
      addCleanUp(writeMark);
      raise(signalNumber);
      _exit(0);  // not reached: the signal ends the process
    }
    close(fds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    char mark = 0;
    EXPECT_EQ(read(fds[0], &mark, 1), 1);
    close(fds[0]);
    EXPECT_EQ(mark, 'c');
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signalNumber);
  }
}

TEST(Interruption, PreviousHandlersComeBackAndIgnoredSignalsStayIgnored) {
  struct sigaction saved[2];
  sigaction(SIGUSR1, nullptr, &saved[0]);
  sigaction(SIGHUP, nullptr, &saved[1]);
  signal(SIGUSR1, previousHandler);
  signal(SIGHUP, SIG_IGN);

  addCleanUp(writeMark);
  addCleanUp(otherCleanUp);
  EXPECT_NE(handlerOf(SIGUSR1), previousHandler);
  EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
  removeCleanUp(writeMark);
  EXPECT_NE(handlerOf(SIGUSR1), previousHandler);  // one clean-up is still registered
  removeCleanUp(otherCleanUp);
  EXPECT_EQ(handlerOf(SIGUSR1), previousHandler);
  EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);

  sigaction(SIGUSR1, &saved[0], nullptr);
  sigaction(SIGHUP, &saved[1], nullptr);
}

}  // namespace
}  // namespace kav
