// Text between KAV's UTF-8 and the wide characters of the Windows calls (Windows only).
#pragma once

#include <string>
#include <string_view>

namespace kav {

/// `text` (UTF-8) as wide characters for a Windows call.
std::wstring widen(std::string_view text);

/// `text` (wide characters from a Windows call) as UTF-8.
std::string narrow(std::wstring_view text);

/// The errno value that comes nearest to the Windows error code `error`, so that a failure
/// reads as the same system message on every host.
int errnoForWindowsError(unsigned long error);

}  // namespace kav
