// A document written to a host file. It is held in a file without a name while it is written,
// so that a run that fails or is killed leaves nothing behind, and it is put in place only when
// it is complete: under the target's name in one step where that can be done, else copied into
// the existing file after that file has been extended to the document's length.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/document_sink.h"

namespace kav {

/// The directory for temporary files: TMPDIR when it is set, else /tmp.
std::string temporaryDirectory();

/// Opens a file without a name for reading and writing: in `directory` where that file system
/// has such files and the user may write there, else in the temporary directory. It vanishes
/// when it is closed or the process ends, however it ends. `mode` is applied as by open(2).
/// Returns the descriptor, or -1 with errno set.
int openUnnamedFile(const std::string& directory, mode_t mode);

/// Opens the host path `path` for a document:
/// - a name of an open descriptor (`/dev/stdout`, `/dev/stderr`, `/dev/stdin`, `/dev/fd/N`,
///   `/proc/self/fd/N`, also reached through symbolic links) writes to that descriptor as it
///   is, at its offset and in its mode (appending after `>>`); one that the process was not
///   started with open for writing (closed, read-only, or a closed stream held by
///   `prepareStandardStreams`) cannot be opened;
/// - a regular file (symbolic links followed, a link that leads nowhere making the file it
///   names) is replaced when the document closes complete, keeping its permissions and, where
///   the process may, its owner; a file with other hard links, in a sticky directory or in a
///   directory the user may not write is written over in place instead, if it still stands at
///   its name then; a file that another process made at the name meanwhile is replaced the
///   same way; a name that has come to hold a directory, or a link that may not be followed,
///   fails the close;
/// - a FIFO, a terminal or another device is written directly.
/// A symbolic link in a world-writable sticky directory is followed only when it belongs to
/// the user or to the directory's owner, as the kernel's `protected_symlinks` rule has it.
/// Returns null when the output cannot be opened: a directory, a file that the user may not
/// write, a new file in a directory that the user may not write or that does not exist, a link
/// that may not be followed, a name too long for the host.
std::unique_ptr<DocumentSink> openOutputFile(const std::string& path);

}  // namespace kav
