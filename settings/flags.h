// The flag interpreter: flag strings such as "-w132 -m1.0" applied token by token to the
// settings of the run, with -X applying the flags of a further environment variable KAV_DEFx.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kav {

/// The process environment as the entry point received it, NAME=value entries in order.
extern std::vector<std::string> savedEnvironment;

/// Applies one flag string to `printSettings`. Returns false when a flag failed (its message is
/// written and the tokens after it are left alone); warnings do not fail.
bool applyFlagString(std::string_view text);

/// Copies into `token` the token that begins at `position`: up to the first blank outside double
/// quotes, the quotes kept. Returns the position just after it.
size_t copyToken(std::string& token, std::string_view text, size_t position);

/// The -X flag: `applyMatchingEnvironment` with "KAV_DEF" and the upper-cased `suffix`. An
/// empty suffix does nothing. Returns false when an entry failed.
bool applyEnvironmentFlags(std::string_view suffix);

/// Applies the value (the text after the first "=") of every entry of `savedEnvironment` whose
/// name (the text before that "=") is exactly `name`, case-sensitively, in environment order, so
/// that an entry that is there twice is applied twice; the loader passes "KAV_DEF". Another
/// variable whose value merely holds such a text is never applied. Returns false when one
/// failed, leaving the entries after it alone. An entry that is reached again while it is being
/// applied fails with "Environment string %s calls itself through -X" (with a bell).
bool applyMatchingEnvironment(std::string_view name);

}  // namespace kav
