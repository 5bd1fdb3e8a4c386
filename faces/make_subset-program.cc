// Subsets cut by the subsetter program beside the running program's file (or in ../libexec
// from it): printing itself loads no font library.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "faces/document_faces.h"
#include "faces/font_subset.h"
#include "faces/font_tables.h"
#include "platform/process.h"
#include "platform/small_file.h"

namespace kav {
namespace {

void putNumber(std::string& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The largest TrueType font file cut here, read whole.
constexpr size_t kMostTrueTypeBytes = 32 << 20;

// A subsetter that keeps every glyph with its id: the face's own tables then number anew just
// the glyphs the characters take.
bool keepEveryGlyph(std::string_view file, unsigned, const std::vector<unsigned>&,
                    const std::vector<char32_t>&, HostSubset& made) {
  made.font.assign(file);
  made.renumbered = false;
  return true;
}

}  // namespace

SubsetStatus makeSubset(const std::string& path, unsigned faceIndex,
                        const std::vector<char32_t>& characters, FaceSubset& subset,
                        bool substitutions) {
  // TrueType outlines are cut here, from the face's own tables: the glyphs kept, composites'
  // parts with them, numbered anew. Only CFF outlines need the subsetter program.
  if (faceOutlines(path, faceIndex) == FaceOutlines::kTrueType) {
    TextFile file = readTextFile(path, kMostTrueTypeBytes);
    if (!file.found) return SubsetStatus::kUnreadable;
    if (file.failure.empty()) {
      return subsetOfFont(file.text, faceIndex, characters, keepEveryGlyph, subset, substitutions);
    }
  }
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
