// libFuzzer target: input bytes and settings through the whole text pipeline to a document,
// once with each text encoding in each font, one after the other, which must keep its
// invariants, also when the reads of the input fail part-way.

#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* encoding : kav::fuzz::kEncodingFlags) {
    for (const char* font : kav::fuzz::kFontFlags) {
      std::string problems;
      std::string document = kav::fuzz::documentForCase(data, size, &problems, encoding, font);
      if (problems.empty()) problems = kav::fuzz::documentProblems(document);
      if (!problems.empty()) {
        std::fprintf(stderr, "document invariant broken with %s %s: %s\n", encoding, font,
                     problems.c_str());
        std::abort();
      }
    }
  }
  return 0;
}
