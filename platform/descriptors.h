// Primitives on open file descriptors that retry after interruptions and short transfers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kav {

/// Writes everything of `data` to file descriptor `fd`, retrying after interruptions and short
/// writes. Returns false, with errno set, when the descriptor refuses the bytes.
bool writeAll(int fd, const char* data, size_t size);

/// Writes the `count` texts at `pieces`, one after the other, as `writeAll` does (in one call to
/// the system where it can take them together).
bool writeAllOf(int fd, const std::string_view* pieces, size_t count);

/// Opens the host file `hostPath` for reading, retrying after interruptions. Returns the
/// descriptor, or -1 with errno set.
int openForReading(const std::string& hostPath);

/// A descriptor of its own on what `fd` reads, or -1 when `fd` is closed, open only for
/// writing, or open for no transfer (a closed stream held by `prepareStandardStreams`).
int duplicateForReading(int fd);

/// Reads at most `size` bytes from `fd`: the count, 0 at the end, -1 with errno set.
ssize_t readSome(int fd, void* data, size_t size);

/// True when `fd` is open on a regular file, which reads the same bytes when it is opened again.
bool isRegularFile(int fd);

/// The size of the open file `fd` in bytes; false when it is not known.
bool fileSize(int fd, uint64_t& size);

/// Moves the offset of `fd` to byte `offset` of its file. False, with errno set, when it cannot.
bool seekFile(int fd, uint64_t offset);

/// Gives the host back the space of the `length` bytes of file `fd` from `offset` on, which
/// read as zeros from then on; the file's size stays. False when the host or its file system
/// cannot: the bytes are then left as they are.
bool releaseFileBytes(int fd, uint64_t offset, uint64_t length);

/// The time of the last change of the file open as `fd`, in seconds since 1970 (UTC). False
/// when the system cannot tell.
bool modificationTime(int fd, long long& seconds);

/// Copies the first `size` bytes of file `from` over the first `size` bytes of file `to`, both
/// by position (neither descriptor's offset moves). Returns false, with errno set, when a read
/// or a write fails or `from` ends early.
bool copyFileBytes(int from, int to, off_t size);

}  // namespace kav
