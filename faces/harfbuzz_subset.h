// Faces cut down by HarfBuzz's subsetter, in the process that asks. The subsetter program runs
// it, so that printing itself loads no shared library.
#pragma once

#include <string>
#include <vector>

#include "faces/font_subset.h"

namespace kav {

/// `makeSubset` done here, with HarfBuzz.
SubsetStatus cutFace(const std::string& path, unsigned faceIndex,
                     const std::vector<char32_t>& characters, FaceSubset& subset);

}  // namespace kav
