// The defaults files: standing choices in the flag language, which the system and the user keep
// in files of their own and which apply before KAV_DEF.
#pragma once

#include <cstddef>
#include <string_view>

namespace kav {

/// The largest defaults file that is read; a larger one is reported as "File too large".
inline constexpr size_t kMaxDefaultsFileSize = 1 << 20;

/// Applies `text`, the contents of a defaults file, to `printSettings`: each line (ended by a
/// line feed, a carriage return or a NUL byte) is a flag string, except a line whose first
/// non-blank character is '#'. A UTF-8 byte order mark at the start is skipped. A bare -HT takes
/// the next line as its title; one left waiting at the file's end takes nothing. Returns false
/// when a flag failed (its message written, the lines after it left alone).
bool applyDefaultsText(std::string_view text);

/// Applies the host's defaults files (`defaultsFilePaths` of `savedEnvironment`) in their
/// order. A file that does not exist is passed over; one that exists but cannot be read is
/// reported as "Defaults %s could not be read: %s" (with a bell) and passed over. Returns false
/// when a flag failed.
bool applyDefaultsFiles();

}  // namespace kav
