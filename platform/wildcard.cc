// The wildcard of a search's last component, the same on every host.
#include "platform/ascii.h"
#include "platform/host_files.h"

namespace kav {
namespace {

bool matchesFrom(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || lowerAscii(pattern[p]) == lowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and matching resumes after it: for
      // "a*bc" on "abbc" the star first takes nothing, then "b". Earlier stars need no retry.
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool wildcardMatches(std::string_view pattern, std::string_view name) {
  if (matchesFrom(pattern, name)) return true;
  // A final ".*" may also stand for no extension at all: "read*.*" fails on "readme" above, then
  // matches it here as "read*".
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         matchesFrom(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace kav
