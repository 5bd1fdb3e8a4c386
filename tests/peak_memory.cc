// peak_memory FILE PROGRAM ARGUMENT... — runs PROGRAM (found on the PATH) with its arguments,
// writes the largest resident set it and what it waited for reached, in kilobytes, to FILE, and
// ends with its exit status (128 + the signal's number when a signal ended it).
//
// The tests cannot take this figure from their own children: a process started from a large one
// keeps, through exec, the large one's figure as its own. This program is small when it forks,
// so the figure of its child is the child's.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_memory FILE PROGRAM ARGUMENT...\n");
    return 2;
  }
  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) < 0) return 2;
  if (std::FILE* out = std::fopen(argv[1], "w")) {
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    std::fclose(out);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
