/*
 * Reads host files through POSIX descriptors, in two ways that share no state. The first fills a
 * string sized to the limit beforehand and turns failure into empty text. The second appends
 * chunks and carries one errno value through open, fstat and read, so the first failure skips the
 * later steps and becomes the message.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/small_file.h"

namespace kav {

std::string readSmallFile(const std::string& path, size_t limit) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return text;
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    text.resize(limit);
    size_t used = 0;
    while (used < limit) {
      ssize_t got = read(fd, text.data() + used, limit - used);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // Bytes read before the failure are dropped too: a cut-off setting could pass for a whole
        // one.
        if (got < 0) used = 0;
        break;
      }
      used += static_cast<size_t>(got);
    }
    text.resize(used);
  }
  close(fd);
  return text;
}

TextFile readTextFile(const std::string& path, size_t limit) {
  TextFile file;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return file;
  file.found = true;
  int error = fd < 0 ? errno : 0;
  struct stat status;
  if (error == 0 && fstat(fd, &status) != 0) error = errno;
  if (error == 0 && S_ISDIR(status.st_mode)) error = EISDIR;
  // On the heap: a run may start with a small stack (ulimit -s), which the buffer would fill.
  std::string buffer(65536, '\0');
  while (error == 0) {
    ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno != EINTR) error = errno;
    } else if (got == 0) {
      // The subtraction cannot wrap, as the text never outgrows `limit`: with 90 bytes held of
      // 100, 10 more fit and 11 fail.
      break;
    } else if (static_cast<size_t>(got) > limit - file.text.size()) {
      error = EFBIG;
    } else {
      file.text.append(buffer.data(), static_cast<size_t>(got));
    }
  }
  if (fd >= 0) close(fd);
  if (error != 0) {
    file.text.clear();
    file.failure = std::strerror(error);
  }
  return file;
}

}  // namespace kav
