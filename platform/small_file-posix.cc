#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace kav
