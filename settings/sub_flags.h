// The -H (page header) and -M (margins) flag families, which carry a second letter.
#pragma once

#include <string_view>

namespace kav {

/// Applies the text after "-H". Turns headers on first, whatever follows. Returns false after
/// writing "Invalid -h option (%s)" (with a bell) when the sub-flag letter is not one of
/// - B F G N P T, in either case.
bool applyHeaderFlag(std::string_view text);

/// Applies the text after "-M". A bad sub-flag writes "Invalid -m option (%s)" (with a bell) and
/// changes nothing. Always returns true.
bool applyMarginFlag(std::string_view text);

}  // namespace kav
