#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace kav {
namespace {

// The terminal whose modes a signal handler must put back, and those modes.
volatile sig_atomic_t restoreFd = -1;
struct termios savedModes;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreAndReraise(int signalNumber) {
  if (restoreFd >= 0) tcsetattr(restoreFd, TCSANOW, &savedModes);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

/// True when more bytes arrive on `fd` within `milliseconds`.
bool moreBytesWithin(int fd, int milliseconds) {
  struct pollfd waiting = {fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&waiting, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (waiting.revents & POLLIN);
}

bool readByte(int fd, unsigned char& byte) {
  ssize_t got;
  do {
    got = read(fd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got == 1;
}

}  // namespace

bool standardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

int readKey() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return kNoTerminal;
  if (tcgetattr(fd, &savedModes) != 0) {
    close(fd);
    return kNoTerminal;
  }

  struct sigaction previous[sizeof kEndingSignals / sizeof kEndingSignals[0]];
  restoreFd = fd;
  for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
    struct sigaction action = {};
    action.sa_handler = restoreAndReraise;
    sigemptyset(&action.sa_mask);
    sigaction(kEndingSignals[i], &action, &previous[i]);
  }

  struct termios raw = savedModes;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);

  int key = kNoTerminal;
  unsigned char byte;
  if (readByte(fd, byte)) {
    key = byte;
    // A key that sends a sequence delivers its bytes at once; a lone Escape is followed by
    // nothing. The rest of a sequence is read here so that it is not taken for further keys.
    bool sequence = false;
    while (moreBytesWithin(fd, byte == 27 ? 40 : 5) && readByte(fd, byte)) sequence = true;
    if (sequence && key == 27) key = kKeyWithoutCode;
  }

  tcsetattr(fd, TCSANOW, &savedModes);
  restoreFd = -1;
  for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
    sigaction(kEndingSignals[i], &previous[i], nullptr);
  }
  close(fd);
  return key;
}

}  // namespace kav
