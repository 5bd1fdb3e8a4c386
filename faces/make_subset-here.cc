// Subsets cut in the printing process itself, by the host's own subsetter.
#include "faces/cut_face.h"
#include "faces/font_subset.h"

namespace kav {

SubsetStatus makeSubset(const std::string& path, unsigned faceIndex,
                        const std::vector<char32_t>& characters, FaceSubset& subset,
                        bool substitutions) {
  return cutFace(path, faceIndex, characters, subset, substitutions);
}

}  // namespace kav
