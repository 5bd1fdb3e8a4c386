#include "platform/output_devices.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/host_files.h"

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

// What an interrupted run must not leave behind: the temporary file of the output being
// written, which is removed, and the spooler, which is stopped before it prints a document
// that was cut short.
char* volatile pendingTemporary = nullptr;
volatile pid_t pendingSpooler = -1;

void cleanUpAndReraise(int signalNumber) {
  char* path = pendingTemporary;
  if (path != nullptr) unlink(path);
  if (pendingSpooler > 0) kill(pendingSpooler, SIGTERM);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void watchForInterruption() {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action = {};
    action.sa_handler = cleanUpAndReraise;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
}

void setPendingTemporary(const std::string& path) {
  pendingTemporary = strdup(path.c_str());
  watchForInterruption();
}

void clearPendingTemporary() {
  char* path = pendingTemporary;
  pendingTemporary = nullptr;
  free(path);
}

/// The spooler: a child process that reads the document on its standard input.
class SpoolerSink : public DocumentSink {
 public:
  SpoolerSink(int fd, pid_t pid) : fd_(fd), pid_(pid) {
    pendingSpooler = pid;
    watchForInterruption();
  }
  ~SpoolerSink() override { finish(false); }
  bool write(const char* data, size_t size) override { return writeAll(fd_, data, size); }
  bool close(bool complete) override { return finish(complete); }

 private:
  /// Ends the document for the spooler; one that is not complete is not printed: the spooler
  /// is stopped before it sees the end of its input.
  bool finish(bool complete) {
    if (pid_ < 0) return false;
    if (!complete) kill(pid_, SIGTERM);
    bool closed = ::close(fd_) == 0;
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    pid_ = -1;
    pendingSpooler = -1;
    return complete && closed && waited >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  int fd_;
  pid_t pid_;
};

std::unique_ptr<DocumentSink> startSpooler() {
  std::string program;
  const char* silent = nullptr;
  if (findOnPath("lp", program)) {
    silent = "-s";  // no "request id" chatter on the console
  } else if (!findOnPath("lpr", program)) {
    return nullptr;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // KAV ignores these; the spooler must not inherit that.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  char* argv[] = {program.data(), const_cast<char*>(silent), nullptr};
  pid_t pid;
  int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[0]);
  if (result != 0) {
    ::close(fds[1]);
    return nullptr;
  }
  return std::make_unique<SpoolerSink>(fds[1], pid);
}

/// A regular file written under a temporary name and renamed over its own name on a clean close.
class ReplacingFileSink : public DocumentSink {
 public:
  ReplacingFileSink(int fd, std::string temporary, std::string target)
      : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)) {
    setPendingTemporary(temporary_);
  }
  ~ReplacingFileSink() override { abandon(); }
  bool write(const char* data, size_t size) override { return writeAll(fd_, data, size); }
  bool close(bool complete) override {
    if (fd_ < 0) return false;
    bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!complete || !closed || rename(temporary_.c_str(), target_.c_str()) != 0) {
      abandon();
      return false;
    }
    clearPendingTemporary();
    return true;
  }

 private:
  void abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pendingTemporary != nullptr) {
      unlink(temporary_.c_str());
      clearPendingTemporary();
    }
  }

  int fd_;
  std::string temporary_;
  std::string target_;
};

mode_t currentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::unique_ptr<DocumentSink> openFile(const std::string& name) {
  std::string target;
  if (!resolveHostPath(name, false, target)) return nullptr;

  // A symbolic link is followed, so that the file it leads to is the one replaced. A link that
  // leads nowhere yet is written through, which makes the file it names.
  struct stat info;
  bool exists = lstat(target.c_str(), &info) == 0;
  bool replaceable = !exists || S_ISREG(info.st_mode);
  if (exists && S_ISLNK(info.st_mode)) {
    char* real = realpath(target.c_str(), nullptr);
    replaceable = real != nullptr && stat(real, &info) == 0 && S_ISREG(info.st_mode);
    if (real != nullptr) target = real;
    free(real);
  }

  size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (replaceable && !base.empty()) {
    std::string temporary =
        target.substr(0, target.size() - base.size()) + "." + base + ".kav-XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd >= 0) {
      if (exists) {
        // An unprivileged user cannot give the file another owner; it then becomes the user's.
        if (fchown(fd, info.st_uid, info.st_gid) != 0) errno = 0;
        fchmod(fd, info.st_mode & 07777);
      } else {
        fchmod(fd, 0666 & ~currentUmask());
      }
      return std::make_unique<ReplacingFileSink>(fd, temporary, target);
    }
  }

  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return makeDescriptorSink(fd, true);
}

}  // namespace

OutputDevice deviceForName(std::string_view name) {
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  for (const char* printer : {"PRN", "LPT1", "LPT2", "LPT3"}) {
    if (equalsIgnoringCase(name, printer)) return OutputDevice::kPrinter;
  }
  if (equalsIgnoringCase(name, "NUL")) return OutputDevice::kNull;
  return OutputDevice::kFile;
}

std::unique_ptr<DocumentWriter> openOutput(const std::string& name) {
  std::unique_ptr<DocumentSink> sink;
  switch (deviceForName(name)) {
    case OutputDevice::kPrinter:
      sink = startSpooler();
      break;
    case OutputDevice::kNull:
      sink = makeNullSink();
      break;
    case OutputDevice::kFile:
      sink = openFile(name);
      break;
  }
  if (!sink) return nullptr;
  return std::make_unique<DocumentWriter>(std::move(sink));
}

}  // namespace kav
