// Faces cut down in the process that asks, by the host's subsetter (platform/font_subsetter.h).
// On Windows that is printing itself; elsewhere it is the subsetter program, so that printing
// loads no shared library.
#pragma once

#include <string>
#include <vector>

#include "faces/font_subset.h"

namespace kav {

/// `makeSubset` done here.
SubsetStatus cutFace(const std::string& path, unsigned faceIndex,
                     const std::vector<char32_t>& characters, FaceSubset& subset,
                     bool substitutions = false);

}  // namespace kav
