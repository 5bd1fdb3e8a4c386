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

bool RunShaper::shapeAll(const std::vector<Run>& runs,
                         std::vector<std::vector<ShapedGlyph>>& glyphs, std::vector<bool>& shaped) {
  glyphs.resize(runs.size());
  shaped.assign(runs.size(), false);
  // A run longer than `kLongestShapedRun` is only marked unshaped: `shape` refuses it without
  // setting `failed_`, so the loop goes on and the result can still be true. Once `failed_` is set
  // the loop stops, and the remaining runs keep the false assigned above.
  for (size_t i = 0; i < runs.size() && !failed_; ++i) {
    shaped[i] = shape(*runs[i].path, runs[i].faceIndex, runs[i].text.data(), runs[i].text.size(),
                      runs[i].rightToLeft, glyphs[i]);
  }
  return !failed_;
}

}  // namespace kav
