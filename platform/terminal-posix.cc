#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/interruption.h"
#include "platform/terminal.h"

namespace kav {
namespace {

// The terminal whose modes a signal that ends the process must put back, and those modes.
volatile sig_atomic_t restoreFd = -1;
struct termios savedModes;

void restoreModes() {
  if (restoreFd >= 0) tcsetattr(restoreFd, TCSANOW, &savedModes);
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

  restoreFd = fd;
  addCleanUp(restoreModes);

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
  removeCleanUp(restoreModes);
  restoreFd = -1;
  close(fd);
  return key;
}

}  // namespace kav
