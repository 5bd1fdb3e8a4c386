/*
 * Opens the font file at the path and has the host's subsetter cut the wanted characters from its
 * bytes; an unopenable file gives kUnreadable.
 */
#include "faces/cut_face.h"

#include "faces/font_tables.h"
#include "platform/font_subsetter.h"

namespace kav {

SubsetStatus cutFace(const std::string& path, unsigned faceIndex,
                     const std::vector<char32_t>& characters, FaceSubset& subset,
                     bool substitutions) {
  FontFileBytes file;
  if (!file.open(path)) return SubsetStatus::kUnreadable;
  return subsetOfFont(file.bytes(), faceIndex, characters, subsetOnHost, subset, substitutions);
}

}  // namespace kav
