// KAV prints plain text files as one PostScript document.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/job.h"
#include "platform/interruption.h"

extern char** environ;

namespace {

void outOfMemory() {
  static const char kMessage[] = "Out of memory.\n";
  if (write(STDERR_FILENO, kMessage, sizeof kMessage - 1) < 0) _exit(1);
  std::exit(1);
}

/// Fills a closed standard stream with /dev/null opened the other way round, so that using it
/// fails as a closed stream does, and no file that the run opens can take its number.
void holdClosedStandardStreams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) == -1) {
      int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
      if (held >= 0 && held != fd) {
        dup2(held, fd);
        close(held);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  holdClosedStandardStreams();
  std::set_new_handler(outOfMemory);
  kav::ignoreWriteSignals();

  std::vector<std::string> arguments(argv, argv + argc);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return kav::runJob(arguments, environment);
}
