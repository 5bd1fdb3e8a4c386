#include <fcntl.h>
#include <sched.h>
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

int availableProcessors() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace kav
