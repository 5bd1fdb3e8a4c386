#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/descriptors.h"
#include "platform/output_file.h"

namespace kav {
namespace {

constexpr int kMostLinks = 40;  // as the kernel follows them

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/// The descriptor that `path` names (`/dev/stdout`, `/dev/fd/3`, ...), or -1 for other paths.
int descriptorNamed(std::string_view path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (std::string_view directory : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (!path.starts_with(directory)) continue;
    std::string_view digits = path.substr(directory.size());
    if (digits.empty() || digits.size() > 9) return -1;
    int number = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      number = number * 10 + (c - '0');
    }
    return number;
  }
  return -1;
}

/// A sink on a copy of the open descriptor `fd`; null when `fd` is not a descriptor that the
/// process was started with open for writing. Every descriptor the process opens itself is
/// closed on exec, which none that a process starts with is; one that `prepareStandardStreams`
/// put in place of a closed stream is open for no transfer at all.
std::unique_ptr<DocumentSink> openDescriptor(int fd) {
  int flags = fcntl(fd, F_GETFL);
  int modes = fcntl(fd, F_GETFD);
  if (flags < 0 || modes < 0 || (modes & FD_CLOEXEC) != 0) return nullptr;
  if ((flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY) return nullptr;
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  return makeDescriptorSink(copy, true);
}

/// Whether the process may follow the symbolic link `link`, whose own status is `info`, by the
/// kernel's rule for world-writable sticky directories (`fs.protected_symlinks`): a link there
/// is followed only when it belongs to the user or to the directory's owner, so that no other
/// user's link can send a file of the user's somewhere else. The rule is applied here because
/// the links of an output are resolved here, where the kernel never sees them followed.
bool mayFollow(const std::string& link, const struct stat& info) {
  if (info.st_uid == geteuid()) return true;
  struct stat directory;
  if (stat(directoryOf(link).c_str(), &directory) != 0) return false;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  return (directory.st_mode & kShared) != kShared || directory.st_uid == info.st_uid;
}

/// Where the symbolic links at the end of a path lead.
struct Reached {
  std::string path;     // the host path after the links: not itself a link when it was looked at
  int descriptor = -1;  // the descriptor that a name such as /dev/stdout names, else -1
};

/// Follows the symbolic links at the end of `path`, the names of descriptors recognised on the
/// way. False, with errno set, for a chain too long (ELOOP), a link the process may not follow
/// (EACCES, see `mayFollow`) or one that cannot be read.
bool followLinks(const std::string& path, Reached& reached) {
  reached.path = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    reached.descriptor = descriptorNamed(reached.path);
    if (reached.descriptor >= 0) return true;
    struct stat info;
    if (lstat(reached.path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    if (!mayFollow(reached.path, info)) {
      errno = EACCES;
      return false;
    }
    char buffer[PATH_MAX];
    ssize_t length = readlink(reached.path.c_str(), buffer, sizeof buffer);
    if (length <= 0) {
      if (length == 0) errno = EINVAL;
      return false;
    }
    if (static_cast<size_t>(length) >= sizeof buffer) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string next(buffer, static_cast<size_t>(length));
    reached.path = next[0] == '/' ? next : directoryOf(reached.path) + "/" + next;
  }
  errno = ELOOP;
  return false;
}

/// Opens the file at `path` for writing, without following a link there, waiting for no
/// reader of a FIFO and taking no terminal.
int openForWriting(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

/// Gives the unnamed file `fd` the name `path`. False, with errno set, when it cannot.
bool linkUnnamed(int fd, const std::string& path) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc, only a privileged process can link a descriptor directly.
  return errno == ENOENT && linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

/// A document held in an unnamed file and put in place when it closes complete: as `target`,
/// a new file, or over the existing file open as `existing` (-1 when there is none), whose
/// status was `checked` when it was opened. The document counts as written only when it stands
/// at the target's name: it replaces what another process put there meanwhile as it replaces
/// an existing file, and fails where the name came to hold what cannot take it (a directory, a
/// link the process may not follow).
class ReplacingFileSink : public DocumentSink {
 public:
  ReplacingFileSink(int fd, std::string target, int existing, const struct stat& checked)
      : fd_(fd), target_(std::move(target)), existing_(existing), checked_(checked) {}
  ~ReplacingFileSink() override { release(); }

  bool write(const char* data, size_t size) override {
    if (!writeAll(fd_, data, size)) return fail(errno);
    size_ += static_cast<off_t>(size);
    return true;
  }
  bool writePieces(const std::string_view* pieces, size_t count) override {
    if (!writeAllOf(fd_, pieces, count)) return fail(errno);
    for (size_t i = 0; i < count; ++i) size_ += static_cast<off_t>(pieces[i].size());
    return true;
  }

  bool close(bool complete) override {
    if (fd_ < 0) return false;
    int error = complete ? place() : 0;
    release();
    if (error != 0) return fail(error);
    return complete;
  }

 private:
  // How often a name that other processes keep making and removing is tried again.
  static constexpr int kMostRounds = 8;

  /// Puts the document in place; 0, or the errno value of the failure.
  int place() {
    if (existing_ >= 0) return placeOver();
    for (int round = 0; round < kMostRounds; ++round) {
      int error = placeNew();
      if (error != EEXIST) return error;
      // Another process made the file since the output was opened: it is replaced as an
      // existing file is, its links followed as when an output is opened.
      Reached reached;
      if (!followLinks(target_, reached)) return errno;
      if (reached.descriptor >= 0) return EEXIST;
      target_ = reached.path;
      existing_ = openForWriting(target_);
      if (existing_ < 0) {
        if (errno == ENOENT) continue;  // gone again, or a link that leads nowhere
        return errno;
      }
      if (fstat(existing_, &checked_) != 0) return errno;
      if (!S_ISREG(checked_.st_mode)) return EEXIST;
      return placeOver();
    }
    return EEXIST;
  }

  /// Gives the document the new name `target_`; EEXIST when a file of that name exists.
  int placeNew() {
    if (linkUnnamed(fd_, target_)) return 0;
    if (errno == EEXIST) return EEXIST;
    // The file system of the target has no unnamed files, or the document is held on another:
    // it is copied into a new file, which goes again if the copy fails.
    int created = open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (created < 0) return errno;
    int error = copyInto(created);
    if (::close(created) != 0 && error == 0) error = errno;
    if (error != 0) unlink(target_.c_str());
    return error;
  }

  /// Puts the document over the file `checked_`, open as `existing_`.
  int placeOver() {
    // One step, a link beside the target renamed over it, where that keeps what the target
    // is: not for a file of several names (counted now, as a name may have been added while
    // the document was written), and not where the directory refuses it (a sticky directory,
    // one the user may not write, another file system). A directory that has taken the
    // target's name refuses the rename, and the copy below then fails.
    struct stat now;
    if (fstat(existing_, &now) != 0) return errno;
    if (now.st_nlink <= 1) {
      std::string beside = directoryOf(target_) + "/.kav-" + std::to_string(getpid()) + "-";
      for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = beside + std::to_string(attempt);
        if (linkUnnamed(fd_, temporary)) {
          if (rename(temporary.c_str(), target_.c_str()) == 0) return 0;
          unlink(temporary.c_str());
          break;
        }
        if (errno != EEXIST) break;
      }
    }
    // Copied only into the file that was checked, and only while it still stands at the
    // target's name: a copy into a file that has lost its name would vanish with it.
    // Other runs that copy into the same file wait for this one, so that two documents are
    // never copied over each other at once.
    int out = openForWriting(target_);
    if (out < 0) return errno;
    struct stat info;
    int error = 0;
    if (flock(out, LOCK_EX) != 0 || fstat(out, &info) != 0) {
      error = errno;
    } else if (info.st_dev != checked_.st_dev || info.st_ino != checked_.st_ino) {
      error = ESTALE;
    } else {
      error = copyInto(out);
    }
    if (::close(out) != 0 && error == 0) error = errno;
    return error;
  }

  /// Copies the document over the start of file `out` and cuts `out` to its length; 0, or the
  /// errno value of the failure. `out` is first extended to that length, so that a file system
  /// without the room fails before a byte of `out` is overwritten.
  int copyInto(int out) {
    struct stat before;
    if (fstat(out, &before) != 0) return errno;
    if (size_ > 0) {
      int error = posix_fallocate(out, 0, size_);
      if (error != 0) {
        // A file system may keep what it could allocate; the file keeps its length.
        if (ftruncate(out, before.st_size) != 0) errno = 0;
        return error;
      }
    }
    if (!copyFileBytes(fd_, out, size_) || ftruncate(out, size_) != 0) return errno;
    return 0;
  }

  void release() {
    if (existing_ >= 0) ::close(existing_);
    if (fd_ >= 0) ::close(fd_);
    existing_ = fd_ = -1;
  }

  int fd_;
  std::string target_;
  int existing_;
  struct stat checked_;  // the existing file as it was when it was opened
  off_t size_ = 0;
};

/// Opens the host file `target` that `openOutputFile` reached after any links.
std::unique_ptr<DocumentSink> openTarget(const std::string& target) {
  int existing = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  struct stat info = {};
  if (existing < 0) {
    // A new file; ENOENT for a name too long is never given (that is ENAMETOOLONG).
    if (errno != ENOENT) return nullptr;
    std::string directory = directoryOf(target);
    if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return nullptr;
    int fd = openUnnamedFile(directory, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<ReplacingFileSink>(fd, target, -1, info);
  }
  if (fstat(existing, &info) != 0 || !S_ISREG(info.st_mode)) {
    return makeDescriptorSink(existing, true);
  }
  int fd = openUnnamedFile(directoryOf(target), 0600);
  if (fd < 0) {
    ::close(existing);
    return nullptr;
  }
  // A process that may not give the file its owner makes it its own, without the set-user and
  // set-group bits of the earlier owner.
  bool sameOwner = fchown(fd, info.st_uid, info.st_gid) == 0;
  fchmod(fd, info.st_mode & (sameOwner ? 07777 : 0777));
  return std::make_unique<ReplacingFileSink>(fd, target, existing, info);
}

}  // namespace

std::string temporaryDirectory() {
  const char* directory = getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

int openUnnamedFile(const std::string& directory, mode_t mode) {
  std::string temporary = temporaryDirectory();
  const std::string* places[] = {&directory, &temporary};
  for (const std::string* place : places) {
    int fd = open(place->c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
  }
  // No unnamed files at all: a file made and removed at once.
  std::string name = temporary + "/.kav-XXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

std::unique_ptr<DocumentSink> openOutputFile(const std::string& path) {
  Reached reached;
  if (!followLinks(path, reached)) return nullptr;
  if (reached.descriptor >= 0) return openDescriptor(reached.descriptor);
  return openTarget(reached.path);
}

}  // namespace kav
