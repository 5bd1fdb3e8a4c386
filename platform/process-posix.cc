/*
 * Sets up the process's own surroundings and runs other programs over pipes. The two ways of
 * running a child share one start routine, which leaves the parent holding the write end of the
 * child's input and the read end of its output. One feeds a whole input and collects output until
 * it ends; the other keeps the child for repeated exchanges. Both reap the child with waitpid
 * after closing their pipe ends.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include "platform/process.h"

extern char** environ;

namespace kav {

// Belongs before the program opens files of its own: an open takes the lowest free number, so a
// file opened earlier could land on 0, 1 or 2 and pass here for a standard stream.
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

// Counts the processors this process may run on, so one confined to 2 of 8 gets 2. The online
// count serves when the mask cannot be read.
int availableProcessors() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::string programDirectory() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink cuts a long path silently and adds no terminator, so a result that fills the buffer
  // is refused as possibly incomplete.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return {};
  std::string directory(path, static_cast<size_t>(length));
  size_t slash = directory.rfind('/');
  return slash == std::string::npos ? std::string() : directory.substr(0, slash);
}

namespace {

/// Starts `program` with its standard input and output on pipes: `toChild` is written, `fromChild`
/// read. False when it cannot be started.
bool spawnWithPipes(const std::string& program, const std::vector<std::string>& arguments,
                    pid_t& pid, int& toChild, int& fromChild) {
  int input[2], output[2];
  // Close-on-exec keeps these ends out of other children too; a stray copy of a write end would
  // hold back the end of input. The dup2 copies lose the flag and survive into the child.
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With output[1] still open here, reading output[0] would never reach its end.
  close(input[0]);
  close(output[1]);
  if (error != 0) {
    close(input[1]);
    close(output[0]);
    return false;
  }
  toChild = input[1];
  fromChild = output[0];
  return true;
}

}  // namespace

int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string_view input, std::string& output) {
  output.clear();
  pid_t pid;
  int toChild[2], fromChild[2];
  if (!spawnWithPipes(program, arguments, pid, toChild[1], fromChild[0])) return -1;
  // The input goes in while the output comes out, so that neither pipe fills and stops both.
  fcntl(toChild[1], F_SETFL, O_NONBLOCK);
  // From here -1 means the input is closed; an empty input closes at once, so the child sees its
  // end.
  int writing = input.empty() ? -1 : toChild[1];
  if (writing < 0) close(toChild[1]);
  size_t written = 0;
  char buffer[65536];
  bool reading = true;
  while (reading) {
    pollfd fds[2] = {{fromChild[0], POLLIN, 0}, {writing, POLLOUT, 0}};
    if (poll(fds, writing >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (writing >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      ssize_t put = write(writing, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      // A 100000-byte input may go as 65536 bytes, then 34464 once the pipe drains; the close then
      // tells the child that no more comes.
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        close(writing);
        writing = -1;
      }
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t got = read(fromChild[0], buffer, sizeof buffer);
      if (got > 0) {
        output.append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        reading = false;
      }
    }
  }
  // Output can end before the input is all taken; a child still reading would otherwise keep
  // waitpid waiting.
  if (writing >= 0) close(writing);
  close(fromChild[0]);
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal gives -1, as a failed start does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Coprocess::~Coprocess() { stop(); }

bool Coprocess::start(const std::string& program, const std::vector<std::string>& arguments) {
  stop();
  pid_t pid;
  int toChild, fromChild;
  if (!spawnWithPipes(program, arguments, pid, toChild, fromChild)) return false;
  process_ = pid;
  input_ = toChild;
  output_ = fromChild;
  running_ = true;
  return true;
}

bool Coprocess::send(std::string_view bytes) {
  if (!running_) return false;
  while (!bytes.empty()) {
    ssize_t put = write(static_cast<int>(input_), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// Blocks until exactly `size` bytes arrive, joining short reads: 10 may come as 4 and 6. On
// failure `bytes` still has the full length, so its content must not be used.
bool Coprocess::receive(size_t size, std::string& bytes) {
  bytes.resize(size);
  size_t got = 0;
  while (running_ && got < size) {
    ssize_t read_ = read(static_cast<int>(output_), bytes.data() + got, size - got);
    if (read_ < 0 && errno == EINTR) continue;
    if (read_ <= 0) return false;
    got += static_cast<size_t>(read_);
  }
  return got == size;
}

void Coprocess::stop() {
  if (!running_) return;
  // Cleared first, so a repeated stop, as from the destructor, neither closes nor waits twice.
  running_ = false;
  close(static_cast<int>(input_));
  close(static_cast<int>(output_));
  int status;
  while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace kav
