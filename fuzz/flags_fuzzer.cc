// libFuzzer target: flag strings with KAV_DEFx environment entries that may name each other;
// the settings they leave must stay within their bounds.

#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problems = kav::fuzz::flagCaseProblems(data, size);
  if (!problems.empty()) {
    std::fprintf(stderr, "settings invariant broken: %s\n", problems.c_str());
    std::abort();
  }
  return 0;
}
