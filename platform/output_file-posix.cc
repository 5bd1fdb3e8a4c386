#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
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
  for (std::string_view directory : {"/dev/fd/", "/proc/self/fd/"}) {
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

/// A sink on a copy of the open descriptor `fd`; null when `fd` is closed or not open for
/// writing.
std::unique_ptr<DocumentSink> openDescriptor(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return nullptr;
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  return makeDescriptorSink(copy, true);
}

/// Gives the unnamed file `fd` the name `path`. False, with errno set, when it cannot.
bool linkUnnamed(int fd, const std::string& path) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc, only a privileged process can link a descriptor directly.
  return errno == ENOENT && linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

/// A document held in an unnamed file and put in place when it closes complete: as `target`,
/// a new file, or over the existing file open as `existing` (-1 when there is none).
class ReplacingFileSink : public DocumentSink {
 public:
  ReplacingFileSink(int fd, std::string target, int existing, nlink_t links)
      : fd_(fd), target_(std::move(target)), existing_(existing), links_(links) {}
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
    bool placed = complete && (existing_ < 0 ? placeNew() : placeOver());
    if (existing_ >= 0) {
      int existing = existing_;
      existing_ = -1;
      if (::close(existing) != 0 && placed) placed = fail(errno);
    }
    release();
    return placed;
  }

 private:
  bool placeNew() {
    if (linkUnnamed(fd_, target_)) return true;
    // The file system of the target has no unnamed files: the document is copied into a new
    // file, which goes again if the copy fails.
    int created = open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (created < 0) return fail(errno);
    bool copied = copyInto(created);
    if (::close(created) != 0 && copied) copied = fail(errno);
    if (!copied) unlink(target_.c_str());
    return copied;
  }

  bool placeOver() {
    // One step, a link beside the target renamed over it, where that keeps what the target
    // is: not for a file of several names, and not where the directory refuses it (a sticky
    // directory, one the user may not write, another file system).
    if (links_ == 1) {
      std::string beside = directoryOf(target_) + "/.kav-" + std::to_string(getpid()) + "-";
      for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = beside + std::to_string(attempt);
        if (linkUnnamed(fd_, temporary)) {
          if (rename(temporary.c_str(), target_.c_str()) == 0) return true;
          unlink(temporary.c_str());
          break;
        }
        if (errno != EEXIST) break;
      }
    }
    return copyInto(existing_);
  }

  /// Copies the document over the start of file `out` and cuts `out` to its length. `out` is
  /// first extended to that length, so that a file system without the room fails before a
  /// byte of `out` is overwritten.
  bool copyInto(int out) {
    struct stat before;
    if (fstat(out, &before) != 0) return fail(errno);
    if (size_ > 0) {
      int error = posix_fallocate(out, 0, size_);
      if (error != 0) {
        // A file system may keep what it could allocate; the file keeps its length.
        if (ftruncate(out, before.st_size) != 0) errno = 0;
        return fail(error);
      }
    }
    if (!copyFileBytes(fd_, out, size_) || ftruncate(out, size_) != 0) return fail(errno);
    return true;
  }

  void release() {
    if (existing_ >= 0) ::close(existing_);
    if (fd_ >= 0) ::close(fd_);
    existing_ = fd_ = -1;
  }

  int fd_;
  std::string target_;
  int existing_;
  nlink_t links_;
  off_t size_ = 0;
};

/// Opens the host file `target` that `openOutputFile` reached after any links.
std::unique_ptr<DocumentSink> openTarget(const std::string& target) {
  int existing = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  struct stat info;
  if (existing < 0) {
    // A new file; ENOENT for a name too long is never given (that is ENAMETOOLONG).
    if (errno != ENOENT) return nullptr;
    std::string directory = directoryOf(target);
    if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return nullptr;
    int fd = openUnnamedFile(directory, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<ReplacingFileSink>(fd, target, -1, 0);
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
  return std::make_unique<ReplacingFileSink>(fd, target, existing, info.st_nlink);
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
  std::string target = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    int descriptor = descriptorNamed(target);
    if (descriptor >= 0) return openDescriptor(descriptor);
    struct stat info;
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return openTarget(target);
    char buffer[PATH_MAX];
    ssize_t length = readlink(target.c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return nullptr;
    std::string next(buffer, static_cast<size_t>(length));
    target = next[0] == '/' ? next : directoryOf(target) + "/" + next;
  }
  return nullptr;
}

}  // namespace kav
