// libFuzzer target: input bytes and settings through the whole text pipeline to a document,
// which must keep its invariants.

#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problems = kav::fuzz::documentProblems(kav::fuzz::documentForCase(data, size));
  if (!problems.empty()) {
    std::fprintf(stderr, "document invariant broken: %s\n", problems.c_str());
    std::abort();
  }
  return 0;
}
