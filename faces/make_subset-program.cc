// Subsets cut by the subsetter program beside the running program's file (or in ../libexec
// from it): printing itself loads no font library.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "faces/font_subset.h"
#include "platform/process.h"

namespace kav {
namespace {

void putNumber(std::string& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

SubsetStatus makeSubset(const std::string& path, unsigned faceIndex,
                        const std::vector<char32_t>& characters, FaceSubset& subset) {
  std::string directory = programDirectory();
  if (directory.empty()) return SubsetStatus::kFailed;
  std::string input;
  for (char32_t c : characters) putNumber(input, c);
  for (const char* place : {"/kav-subset", "/../libexec/kav-subset"}) {
    std::string program = directory + place;
    if (access(program.c_str(), X_OK) != 0) continue;
    std::string output;
    int status = runProgram(program, {program, path, std::to_string(faceIndex)}, input, output);
    if (status < 0) return SubsetStatus::kFailed;
    if (status != 0) {
      return status <= static_cast<int>(SubsetStatus::kFailed) ? static_cast<SubsetStatus>(status)
                                                               : SubsetStatus::kFailed;
    }
    return decodeSubset(output, subset) ? SubsetStatus::kMade : SubsetStatus::kFailed;
  }
  return SubsetStatus::kFailed;
}

}  // namespace kav
