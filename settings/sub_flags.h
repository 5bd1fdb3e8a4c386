// The -H (page header), -J (print job) and -M (margins) flag families, which carry a second letter.
#pragma once

#include <string_view>

namespace kav {

/// Applies the text after "-H". Turns headers on first, whatever follows. Returns false after
/// writing "Invalid -h option (%s)" (with a bell) when the sub-flag letter is not one of
/// - B D F G M N P T, in either case.
bool applyHeaderFlag(std::string_view text);

/// Applies the text after "-J": Q names the queue (double quotes removed; empty text: the
/// default queue), C the copies (1 to 999), D, T and S the sides, O adds one spooler option
/// (key=value, no blank or control character). Returns false after writing the refusal (with
/// a bell) for any other letter, text after D, T or S, or a bad count or option.
bool applyJobFlag(std::string_view text);

/// Applies the text after "-M". A bad sub-flag writes "Invalid -m option (%s)" (with a bell) and
/// changes nothing. Always returns true.
bool applyMarginFlag(std::string_view text);

}  // namespace kav
