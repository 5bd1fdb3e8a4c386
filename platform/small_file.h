// Small host files that hold a setting of the system, read whole.
#pragma once

#include <cstddef>
#include <string>

namespace kav {

/// The first `limit` bytes of the host file `path`, or empty text when it cannot be opened or
/// read. Never waits for a writer: a file that is not regular reads as empty.
std::string readSmallFile(const std::string& path, size_t limit);

}  // namespace kav
