// KAV prints plain text files as one PostScript document.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/job.h"

extern char** environ;

namespace {

void outOfMemory() {
  static const char kMessage[] = "Out of memory.\n";
  if (write(STDERR_FILENO, kMessage, sizeof kMessage - 1) < 0) _exit(1);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(outOfMemory);
  // A reader that goes away is a write error of the document, reported at its close.
  signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> arguments(argv, argv + argc);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return kav::runJob(arguments, environment);
}
