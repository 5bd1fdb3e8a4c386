#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <memory>
#include <string_view>

#include "platform/output_file.h"
#include "platform/wide_text.h"

// A document is held in a file beside its target that the system deletes when its handle
// closes, however the process ends: the file's deletion is asked for as soon as it is made
// and withdrawn only when the document is complete, just before it takes the target's name.

namespace kav {
namespace {

std::string directoryOf(const std::string& path) {
  size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return path.substr(0, separator + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return {};
}

/// Asks the system to delete the open file `file` when its last handle closes (`pending`), or
/// withdraws that request.
bool setDeletion(HANDLE file, bool pending) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = pending ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

/// Makes a new file in `directory` (ending in a separator or a drive, or empty for the current
/// directory) that is deleted when it closes. Sets `name` to its path.
HANDLE createHeldFile(const std::string& directory, std::string& name) {
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = directory + ".kav-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(serial++) + ".tmp";
    HANDLE file = CreateFileW(widen(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      if (setDeletion(file, true)) return file;
      // A file system that cannot delete on close: the file goes at once.
      CloseHandle(file);
      DeleteFileW(widen(name).c_str());
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

bool writeWhole(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    DWORD part = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, part, &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

/// A sink on a file or device handle that is written directly.
class HandleSink : public DocumentSink {
 public:
  explicit HandleSink(HANDLE file) : file_(file) {}
  ~HandleSink() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  bool write(const char* data, size_t size) override {
    return writeWhole(file_, data, size) || fail(errnoForWindowsError(GetLastError()));
  }
  bool close(bool) override {
    HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    return CloseHandle(file) || fail(errnoForWindowsError(GetLastError()));
  }

 private:
  HANDLE file_;
};

/// A document held beside `target` and put in its place when it closes complete: by
/// ReplaceFileW over an existing file (which keeps that file's attributes and security), else by
/// a move.
class ReplacingFileSink : public DocumentSink {
 public:
  ReplacingFileSink(HANDLE held, std::string heldName, std::string target, bool existing)
      : held_(held),
        heldName_(std::move(heldName)),
        target_(std::move(target)),
        existing_(existing) {}
  ~ReplacingFileSink() override {
    if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
  }

  bool write(const char* data, size_t size) override {
    return writeWhole(held_, data, size) || fail(errnoForWindowsError(GetLastError()));
  }

  bool close(bool complete) override {
    if (held_ == INVALID_HANDLE_VALUE) return false;
    HANDLE held = held_;
    held_ = INVALID_HANDLE_VALUE;
    if (!complete) {
      CloseHandle(held);  // the document goes with its handle
      return false;
    }
    if (!FlushFileBuffers(held) || !setDeletion(held, false)) {
      DWORD error = GetLastError();
      CloseHandle(held);
      return fail(errnoForWindowsError(error));
    }
    CloseHandle(held);
    std::wstring from = widen(heldName_), to = widen(target_);
    bool placed =
        (existing_ && ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                                   REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                   nullptr, nullptr)) ||
        MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (placed) return true;
    DWORD error = GetLastError();
    DeleteFileW(from.c_str());
    return fail(errnoForWindowsError(error));
  }

 private:
  HANDLE held_;
  std::string heldName_;
  std::string target_;
  bool existing_;
};

/// Moves the file pointer of `file` to `offset`.
bool seekTo(HANDLE file, long long offset) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

/// A document held in a file of its own and copied into the existing file open as `existing`
/// when it closes complete, where a replacement would not keep what the file is (a file of
/// several names) or cannot be made (no file can be made beside it). The file is first
/// extended to the document's length, so that a disk without the room fails before a byte of
/// it is overwritten.
class CopyingFileSink : public DocumentSink {
 public:
  CopyingFileSink(HANDLE held, HANDLE existing) : held_(held), existing_(existing) {}
  ~CopyingFileSink() override { release(); }

  bool write(const char* data, size_t size) override {
    if (!writeWhole(held_, data, size)) return fail(errnoForWindowsError(GetLastError()));
    size_ += static_cast<long long>(size);
    return true;
  }

  bool close(bool complete) override {
    if (held_ == INVALID_HANDLE_VALUE) return false;
    bool copied = complete && copy();
    release();
    return copied;
  }

 private:
  bool copy() {
    LARGE_INTEGER before;
    if (!GetFileSizeEx(existing_, &before)) return failHere();
    if (size_ > before.QuadPart && (!seekTo(existing_, size_) || !SetEndOfFile(existing_))) {
      DWORD error = GetLastError();
      // The file keeps its length.
      if (seekTo(existing_, before.QuadPart)) SetEndOfFile(existing_);
      return fail(errnoForWindowsError(error));
    }
    if (!seekTo(held_, 0) || !seekTo(existing_, 0)) return failHere();
    constexpr DWORD kChunk = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (long long done = 0; done < size_;) {
      DWORD got = 0;
      if (!ReadFile(held_, buffer.get(), kChunk, &got, nullptr)) return failHere();
      if (got == 0) return fail(EIO);  // the document is shorter than it was
      if (!writeWhole(existing_, buffer.get(), got)) return failHere();
      done += got;
    }
    if (!seekTo(existing_, size_) || !SetEndOfFile(existing_) || !CloseHandle(existing_)) {
      existing_ = INVALID_HANDLE_VALUE;
      return failHere();
    }
    existing_ = INVALID_HANDLE_VALUE;
    return true;
  }

  bool failHere() { return fail(errnoForWindowsError(GetLastError())); }

  void release() {
    if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
    if (existing_ != INVALID_HANDLE_VALUE) CloseHandle(existing_);
    held_ = existing_ = INVALID_HANDLE_VALUE;
  }

  HANDLE held_;
  HANDLE existing_;
  long long size_ = 0;
};

}  // namespace

std::string temporaryDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return "C:\\";
  return narrow(std::wstring_view(buffer, length));
}

int openUnnamedFile(const std::string& directory, mode_t) {
  std::string name;
  std::string inDirectory = directory;
  if (!inDirectory.empty() && inDirectory.back() != '\\' && inDirectory.back() != '/' &&
      inDirectory.back() != ':') {
    inDirectory += '\\';
  }
  HANDLE file = createHeldFile(inDirectory, name);
  if (file == INVALID_HANDLE_VALUE) file = createHeldFile(temporaryDirectory(), name);
  if (file == INVALID_HANDLE_VALUE) {
    errno = errnoForWindowsError(GetLastError());
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
  if (fd < 0) CloseHandle(file);
  return fd;
}

std::unique_ptr<DocumentSink> openOutputFile(const std::string& path) {
  std::wstring target = widen(path);
  // A read-only file is refused as a file that the user may not write.
  DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return nullptr;
  }
  // Opening for writing without emptying: what the user may not write is refused here. The
  // file cannot be deleted or renamed while this handle holds it, so that a document copied
  // into it at the end is copied into the file that still stands at the target's name.
  HANDLE existing = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool exists = existing != INVALID_HANDLE_VALUE;
  if (!exists) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
  } else if (GetFileType(existing) != FILE_TYPE_DISK) {
    return std::make_unique<HandleSink>(existing);  // a device or a pipe: written directly
  }
  BY_HANDLE_FILE_INFORMATION information;
  bool severalNames = exists && GetFileInformationByHandle(existing, &information) &&
                      information.nNumberOfLinks > 1;
  std::string heldName;
  if (!severalNames) {
    HANDLE held = createHeldFile(directoryOf(path), heldName);
    if (held != INVALID_HANDLE_VALUE) {
      if (exists) CloseHandle(existing);
      return std::make_unique<ReplacingFileSink>(held, heldName, path, exists);
    }
    if (!exists) return nullptr;  // a new file in a directory that takes none
  }
  HANDLE held = createHeldFile(temporaryDirectory(), heldName);
  if (held == INVALID_HANDLE_VALUE) {
    CloseHandle(existing);
    return nullptr;
  }
  return std::make_unique<CopyingFileSink>(held, existing);
}

}  // namespace kav
