// Runs shaped in the printing process itself, by the host's own shaper.
#include "faces/run_shaper.h"

namespace kav {

RunShaper::RunShaper() = default;
RunShaper::~RunShaper() = default;

bool RunShaper::shape(const std::string& path, unsigned faceIndex, const char32_t* text,
                      size_t length, bool rightToLeft, std::vector<ShapedGlyph>& glyphs) {
  if (failed_ || length > kLongestShapedRun) return false;
  if (shapeOnHost(path, faceIndex, text, length, rightToLeft, glyphs)) return true;
  failed_ = true;
  return false;
}

}  // namespace kav
