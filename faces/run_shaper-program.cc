// Runs shaped by the subsetter program in its shaping mode: printing itself loads no font
// library.
#include <unistd.h>

#include <cstdint>

#include "faces/run_shaper.h"

namespace kav {

RunShaper::RunShaper() = default;
RunShaper::~RunShaper() = default;

bool RunShaper::shape(const std::string& path, unsigned faceIndex, const char32_t* text,
                      size_t length, bool rightToLeft, std::vector<ShapedGlyph>& glyphs) {
  glyphs.clear();
  if (failed_ || length > kLongestShapedRun) return false;
  if (!program_.running()) {
    std::string directory = programDirectory();
    for (const char* place : {"/kav-subset", "/../libexec/kav-subset"}) {
      std::string program = directory + place;
      if (directory.empty() || access(program.c_str(), X_OK) != 0) continue;
      if (program_.start(program, {program, "--shape"})) break;
    }
    if (!program_.running()) {
      failed_ = true;
      return false;
    }
  }
  request_ = shapingRequest(path, faceIndex, text, length, rightToLeft);
  if (!program_.send(request_) || !program_.receive(4, reply_)) {
    program_.stop();
    failed_ = true;
    return false;
  }
  uint32_t count = shapingNumberAt(reply_, 0);
  if (count == 0xFFFFFFFFu) return false;
  if (count > 4 * kLongestShapedRun || !program_.receive(20 * size_t{count}, reply_)) {
    program_.stop();
    failed_ = true;
    return false;
  }
  glyphs.resize(count);
  for (size_t i = 0; i < count; ++i) {
    ShapedGlyph& g = glyphs[i];
    g.glyph = shapingNumberAt(reply_, 20 * i);
    g.cluster = shapingNumberAt(reply_, 20 * i + 4);
    g.advance = static_cast<int32_t>(shapingNumberAt(reply_, 20 * i + 8));
    g.xOffset = static_cast<int32_t>(shapingNumberAt(reply_, 20 * i + 12));
    g.yOffset = static_cast<int32_t>(shapingNumberAt(reply_, 20 * i + 16));
  }
  return true;
}

}  // namespace kav
