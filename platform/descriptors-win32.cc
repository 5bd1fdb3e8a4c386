/*
 * Implements the descriptor primitives on Windows, partly through the CRT's descriptor calls and
 * partly through the handle beneath a descriptor. Sizes are cut to what one call can take, and the
 * loops in `writeAll` and `copyFileBytes` carry on from the count actually moved. `transferAt`
 * serves both directions of the copy. Where Windows calls fail in opening and transfers, their
 * error is translated to errno, so that callers find the reason where the CRT calls leave it.
 */
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <memory>

#include "platform/descriptors.h"
#include "platform/wide_text.h"

namespace kav {
namespace {

// The CRT's calls take counts as unsigned int.
constexpr size_t kLargestTransfer = 1u << 30;

/// Reads or writes `size` bytes at `offset` of `fd` without moving its offset.
bool transferAt(int fd, char* data, size_t size, off_t offset, bool writing, size_t& done) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  // A closed or invalid descriptor has no handle beneath it.
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  OVERLAPPED at = {};
  // The position travels as two 32-bit halves: 0x100000005 becomes 5 in `Offset` and 1 in
  // `OffsetHigh`.
  at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  // At most 1 GiB moves in one call, so `done` may come back smaller than `size` and the caller
  // has to loop.
  DWORD count = static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
  DWORD moved = 0;
  BOOL ok = writing ? WriteFile(handle, data, count, &moved, &at)
                    : ReadFile(handle, data, count, &moved, &at);
  // A positioned read that starts at the file's end fails with this code. It is passed on as a
  // success of 0 bytes, which `copyFileBytes` then reports as a file that ended early.
  if (!ok && GetLastError() != ERROR_HANDLE_EOF) {
    errno = errnoForWindowsError(GetLastError());
    return false;
  }
  done = ok ? moved : 0;
  return true;
}

}  // namespace

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // The cap comes before the cast: a 4 GiB size cast straight to a 32-bit unsigned would become
    // 0, and the loop would never advance.
    unsigned part = static_cast<unsigned>(size < kLargestTransfer ? size : kLargestTransfer);
    int written = _write(fd, data, part);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Each piece gets its own `writeAll`, in order; the first failure stops the rest, with the earlier
// pieces already written.
bool writeAllOf(int fd, const std::string_view* pieces, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!writeAll(fd, pieces[i].data(), pieces[i].size())) return false;
  }
  return true;
}

int openForReading(const std::string& hostPath) {
  // Shared for deletion too, so that an input that is also the output can still be replaced.
  HANDLE file = CreateFileW(widen(hostPath).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = errnoForWindowsError(GetLastError());
    return -1;
  }
  // On success the descriptor owns the handle, and closing the descriptor closes both. Only a
  // failure leaves the handle to be closed here.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(file);
  return fd;
}

int duplicateForReading(int fd) {
  int copy = _dup(fd);
  if (copy < 0) return -1;
  // In text mode the CRT would turn CR LF into LF and take Ctrl-Z for the end of the input.
  _setmode(copy, _O_BINARY);
  // A stream open only for writing refuses a read of nothing.
  char probe;
  if (_read(copy, &probe, 0) < 0) {
    _close(copy);
    return -1;
  }
  return copy;
}

ssize_t readSome(int fd, void* data, size_t size) {
  return _read(fd, data, static_cast<unsigned>(size < kLargestTransfer ? size : kLargestTransfer));
}

bool copyFileBytes(int from, int to, off_t size) {
  constexpr size_t kChunk = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  off_t done = 0;
  while (done < size) {
    size_t wanted =
        size - done < static_cast<off_t>(kChunk) ? static_cast<size_t>(size - done) : kChunk;
    size_t got = 0;
    if (!transferAt(from, buffer.get(), wanted, done, false, got)) return false;
    if (got == 0) {
      errno = EIO;  // the document is shorter than it was
      return false;
    }
    // `put` counts the bytes of this chunk already stored, so a partial write continues behind
    // them, at `done + put` in the target.
    for (size_t put = 0; put < got;) {
      size_t written = 0;
      if (!transferAt(to, buffer.get() + put, got - put, done + static_cast<off_t>(put), true,
                      written)) {
        return false;
      }
      put += written;
    }
    done += static_cast<off_t>(got);
  }
  return true;
}

bool isRegularFile(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  // Pipes and consoles have handles too, but report other types.
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

bool fileSize(int fd, uint64_t& size) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  LARGE_INTEGER length;
  if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &length) || length.QuadPart < 0) {
    return false;
  }
  size = static_cast<uint64_t>(length.QuadPart);
  return true;
}

bool seekFile(int fd, uint64_t offset) {
  // A larger offset would turn negative in the signed cast.
  if (offset > static_cast<uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return false;
  }
  auto at = static_cast<__int64>(offset);
  return _lseeki64(fd, at, SEEK_SET) == at;
}

bool releaseFileBytes(int, uint64_t, uint64_t) {
  // The held files are not sparse: their space comes back when they are closed.
  return false;
}

bool modificationTime(int fd, long long& seconds) {
  struct _stat64 info;
  if (_fstat64(fd, &info) != 0) return false;
  seconds = static_cast<long long>(info.st_mtime);
  return true;
}

}  // namespace kav
