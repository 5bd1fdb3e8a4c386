#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/descriptors.h"
#include "platform/interruption.h"
#include "platform/output_file.h"
#include "platform/printer.h"

extern char** environ;

namespace kav {
namespace {

/// Finds an executable named `program` in the directories of PATH.
bool findOnPath(const char* program, std::string& path) {
  const char* searchPath = getenv("PATH");
  if (searchPath == nullptr) searchPath = "/usr/bin:/bin";
  std::string_view rest(searchPath);
  while (true) {
    size_t colon = rest.find(':');
    std::string directory(rest.substr(0, colon));
    if (directory.empty()) directory = ".";
    std::string candidate = directory + "/" + program;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      path = candidate;
      return true;
    }
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// The spooler that a signal ending the run must stop: it has the whole document by then, and
// it must not print it, as the user asked for the run to end.
volatile pid_t runningSpooler = -1;

void stopSpooler() {
  pid_t pid = runningSpooler;
  if (pid > 0) {
    kill(-pid, SIGKILL);  // the spooler's process group: a script spooler's children too
    kill(pid, SIGKILL);
  }
}

/// The printer: the document is held in an unnamed file and handed whole to the spooler when
/// it closes complete, as the spooler's standard input. A run that fails or ends before that
/// prints nothing, and no spooler ever sees a part of a document.
class PrinterSink : public DocumentSink {
 public:
  PrinterSink(int fd, std::string program, const PrintJob& job)
      : fd_(fd), program_(std::move(program)), arguments_(spoolerArguments(program_, job)) {}
  ~PrinterSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool write(const char* data, size_t size) override {
    return writeAll(fd_, data, size) || fail(errno);
  }
  bool writePieces(const std::string_view* pieces, size_t count) override {
    return writeAllOf(fd_, pieces, count) || fail(errno);
  }
  bool close(bool complete) override {
    if (fd_ < 0) return false;
    bool printed = complete && print();
    ::close(fd_);
    fd_ = -1;
    return printed;
  }

 private:
  /// Runs the spooler on the document and waits for it, however long it takes.
  bool print() {
    if (lseek(fd_, 0, SEEK_SET) != 0) return fail(errno);
    pid_t pid;
    {
      HeldInterruptions held;
      int error = spawn(held.previousMask(), pid);
      if (error != 0) return fail(error);
      runningSpooler = pid;
      addCleanUp(stopSpooler);
    }
    // Waited for without being reaped, so that the clean-up never signals a reused number.
    siginfo_t info;
    int waited;
    do {
      waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (waited != 0 && errno == EINTR);
    int waitError = errno;
    removeCleanUp(stopSpooler);
    runningSpooler = -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (waited != 0) return fail(waitError);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    std::string name = program_.substr(program_.rfind('/') + 1);
    if (WIFEXITED(status)) {
      return fail(name + " exited with status " + std::to_string(WEXITSTATUS(status)));
    }
    return fail(name + " was ended by signal " + std::to_string(WTERMSIG(status)));
  }

  /// Starts the spooler, without a shell, with the document as its standard input, in a
  /// process group of its own. Returns 0 or an errno value.
  int spawn(const sigset_t& mask, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd_, STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // KAV ignores these; the spooler must not inherit that.
    sigset_t defaults = writeSignals();
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv{program_.data()};
    for (std::string& argument : arguments_) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int error = posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
  }

  int fd_;
  std::string program_;
  std::vector<std::string> arguments_;
};

}  // namespace

std::vector<std::string> spoolerArguments(const std::string& program, const PrintJob& job) {
  bool isLp = program == "lp" || program.ends_with("/lp");
  std::vector<std::string> arguments;
  // lp -s: no "request id" chatter on the console.
  if (isLp) arguments.push_back("-s");
  // The queue stands in the argument of its option: a name that begins with "-" is not read
  // as an option, and one with blanks or quotes stays one name.
  if (!job.queue.empty()) arguments.push_back((isLp ? "-d" : "-P") + job.queue);
  if (job.copies > 0) {
    arguments.push_back(isLp ? "-n" : "-#");
    arguments.push_back(std::to_string(job.copies));
  }
  auto option = [&](const std::string& text) {
    arguments.push_back("-o");
    arguments.push_back(text);
  };
  if (!job.sides.empty()) option("sides=" + job.sides);
  for (const std::string& text : job.options) option(text);
  return arguments;
}

std::unique_ptr<DocumentSink> openPrinter(const PrintJob& job) {
  std::string program;
  if (!findOnPath("lp", program) && !findOnPath("lpr", program)) return nullptr;
  int fd = openUnnamedFile(temporaryDirectory(), 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<PrinterSink>(fd, program, job);
}

}  // namespace kav
