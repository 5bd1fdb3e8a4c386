// Reading settings fields by name, so that tables of test cases can state what a flag leaves.
#pragma once

#include <string>
#include <vector>

namespace kav::testing {

/// The value of the `printSettings` field `field` as text: flags as 0 or 1, numbers with "%g",
/// the title as "none" or the text in brackets, the output stream as "stdout", "none" or
/// "opened".
std::string settingsField(const std::string& field);

/// The expectations "field=value" of `expected` that the settings do not meet, each with the
/// value found.
std::string unmetExpectations(const std::vector<std::string>& expected);

/// One flag string with the environment it runs in, what it must leave in the settings, the
/// messages it must write and whether it succeeds.
struct FlagCase {
  std::string flags;
  std::vector<std::string> expected;  // "field=value"
  std::string messages;               // everything written to the standard error stream
  bool succeeds;
  std::vector<std::string> environment = {};
};

/// Applies each case to fresh defaults and checks it, naming the case in every failure.
void checkFlagCases(const std::vector<FlagCase>& cases);

}  // namespace kav::testing
