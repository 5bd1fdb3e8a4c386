#include <fcntl.h>
#include <unistd.h>

#include "platform/process.h"

extern char** environ;

namespace kav {

void prepareStandardStreams() {
  // A closed stream is held by a descriptor open for no transfer, on the root directory: reading
  // and writing it fail as on a closed stream, and no name of it (/dev/stdin, /proc/self/fd/0)
  // opens anything that could take a document.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) == -1) {
      int held = open("/", O_PATH | O_DIRECTORY);
      if (held >= 0 && held != fd) {
        dup2(held, fd);
        close(held);
      }
    }
  }
}

std::vector<std::string> commandArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return environment;
}

}  // namespace kav
