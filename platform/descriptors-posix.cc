/*
 * Implements the descriptor primitives with POSIX calls. The writing and copying functions loop
 * until every byte is moved, since one system call may be interrupted or move only part, and
 * report failure through errno. `writeAllOf` gathers pieces into batches and falls back on
 * `writeAll` for a piece cut short. Copying works by position, so it leaves both descriptors'
 * offsets alone.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <limits>
#include <memory>

#include "platform/descriptors.h"

namespace kav {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool writeAllOf(int fd, const std::string_view* pieces, size_t count) {
  // `writev` accepts a limited number of parts, and the array lies on the stack, so longer lists
  // go out in batches.
  constexpr size_t kMostAtOnce = 128;
  while (count > 0) {
    iovec parts[kMostAtOnce];
    size_t taken = count < kMostAtOnce ? count : kMostAtOnce;
    for (size_t i = 0; i < taken; ++i) {
      parts[i].iov_base = const_cast<char*>(pieces[i].data());
      parts[i].iov_len = pieces[i].size();
    }
    ssize_t written = ::writev(fd, parts, static_cast<int>(taken));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The pieces written whole are done; the rest of one written in part is written alone.
    auto left = static_cast<size_t>(written);
    // With pieces of 5, 3 and 4 bytes and 6 written, the first piece is dropped and `left` becomes
    // 1; `writeAll` then sends the last 2 bytes of the second, and the outer loop goes on with the
    // third. Empty pieces are dropped even when `left` is 0, so a batch of nothing but empty texts
    // still ends.
    while (taken > 0 && left >= pieces->size()) {
      left -= pieces->size();
      ++pieces;
      --count;
      --taken;
    }
    if (taken > 0 && left > 0) {
      if (!writeAll(fd, pieces->data() + left, pieces->size() - left)) return false;
      ++pieces;
      --count;
    }
  }
  return true;
}

int openForReading(const std::string& hostPath) {
  int fd;
  do {
    fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int duplicateForReading(int fd) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return -1;
  int flags = fcntl(copy, F_GETFL);
  // A descriptor opened with O_PATH shows the access mode of a readable one, so the mode alone
  // would let it through.
  if ((flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_WRONLY) {
    ::close(copy);
    return -1;
  }
  return copy;
}

ssize_t readSome(int fd, void* data, size_t size) {
  return ::read(fd, data, size);
}

bool copyFileBytes(int from, int to, off_t size) {
  constexpr size_t kChunk = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  off_t done = 0;
  while (done < size) {
    // A size of 600 KiB is copied as 256, 256 and 88 KiB.
    size_t wanted =
        size - done < static_cast<off_t>(kChunk) ? static_cast<size_t>(size - done) : kChunk;
    ssize_t got = pread(from, buffer.get(), wanted, done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the document is shorter than it was
      return false;
    }
    // A short write resumes at `done + put`; `done` moves on only once the whole chunk is stored.
    for (ssize_t put = 0; put < got;) {
      ssize_t written = pwrite(to, buffer.get() + put, static_cast<size_t>(got - put), done + put);
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      put += written;
    }
    done += got;
  }
  return true;
}

bool isRegularFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool fileSize(int fd, uint64_t& size) {
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size < 0) return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool seekFile(int fd, uint64_t offset) {
  // Beyond this limit the cast to off_t could give a negative position.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EOVERFLOW;
    return false;
  }
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool releaseFileBytes(int fd, uint64_t offset, uint64_t length) {
#if defined(FALLOC_FL_PUNCH_HOLE)
  constexpr auto kLargest = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  // The end is checked by subtraction because `offset + length` could wrap around and pass.
  if (length == 0 || offset > kLargest || length > kLargest - offset) return false;
  return fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                   static_cast<off_t>(length)) == 0;
#else
  (void)fd;
  (void)offset;
  (void)length;
  return false;
#endif
}

bool modificationTime(int fd, long long& seconds) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  seconds = static_cast<long long>(info.st_mtime);
  return true;
}

}  // namespace kav
