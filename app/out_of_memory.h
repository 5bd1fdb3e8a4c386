// Memory that cannot be had ends the run, on whichever thread it is asked for.
#pragma once

#include <string_view>

namespace kav {

/// The program's last word when memory cannot be had.
inline constexpr std::string_view kOutOfMemoryMessage = "Out of memory.\n";

/// From now on, memory that cannot be had ends the process at once with `status`, after
/// `message` (see `endProcessNow`), on any thread: an operator new that fails, and a
/// std::bad_alloc that nothing catches, which would otherwise abort the process. `message`
/// must last as long as the process. Any other exception that nothing catches ends the process
/// as it did before.
void endProcessWhenOutOfMemory(std::string_view message, int status);

/// Ends the process as memory that cannot be had does: for the C allocations of the libraries
/// linked in, which do not all survive a null pointer. Before `endProcessWhenOutOfMemory` (a C
/// allocation of the start-up of the static program, under a tight limit), with
/// `kOutOfMemoryMessage` and status 1.
[[noreturn]] void endProcessOutOfMemory();

}  // namespace kav
