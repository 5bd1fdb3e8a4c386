// Runs shaped by the subsetter program in its shaping mode: printing itself loads no font
// library.
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "faces/run_shaper.h"

namespace kav {
namespace {

/// Starts the shaping mode of the subsetter program beside the running program's file (or in
/// ../libexec from it) into `program`; false when it cannot be started.
bool startShaping(Coprocess& program) {
  std::string directory = programDirectory();
  if (directory.empty()) return false;
  for (const char* place : {"/kav-subset", "/../libexec/kav-subset"}) {
    std::string path = directory + place;
    if (access(path.c_str(), X_OK) != 0) continue;
    if (program.start(path, {path, "--shape"})) return true;
  }
  return false;
}

/// Reads one answer of the shaping mode into `glyphs`: false when the program has ended or
/// answers nonsense; `shaped` false for a run it could not shape.
bool readAnswer(Coprocess& program, std::string& reply, std::vector<ShapedGlyph>& glyphs,
                bool& shaped) {
  glyphs.clear();
  if (!program.receive(4, reply)) return false;
  uint32_t count = shapingNumberAt(reply, 0);
  shaped = count != 0xFFFFFFFFu;
  if (!shaped) return true;
  if (count > 4 * kLongestShapedRun ||
      !program.receive(kShapedGlyphBytes * size_t{count}, reply)) {
    return false;
  }
  shapedGlyphsAt(reply, count, glyphs);
  return true;
}

}  // namespace

RunShaper::RunShaper() = default;
RunShaper::~RunShaper() = default;

bool RunShaper::shape(const std::string& path, unsigned faceIndex, const char32_t* text,
                      size_t length, bool rightToLeft, std::vector<ShapedGlyph>& glyphs) {
  glyphs.clear();
  if (failed_ || length > kLongestShapedRun) return false;
  if (!program_.running() && !startShaping(program_)) {
    failed_ = true;
    return false;
  }
  request_ = shapingRequest(path, faceIndex, text, length, rightToLeft);
  bool shaped = false;
  if (!program_.send(request_) || !readAnswer(program_, reply_, glyphs, shaped)) {
    program_.stop();
    failed_ = true;
    return false;
  }
  return shaped;
}

bool RunShaper::shapeAll(const std::vector<Run>& runs,
                         std::vector<std::vector<ShapedGlyph>>& glyphs, std::vector<bool>& shaped) {
  glyphs.resize(runs.size());
  shaped.assign(runs.size(), false);
  if (failed_) return false;
  if (!program_.running() && !startShaping(program_)) {
    failed_ = true;
    return false;
  }
  // The runs go in batches that the program reads whole before it answers.
  for (size_t start = 0; start < runs.size(); start += kMostBatchedRuns) {
    size_t end = std::min(runs.size(), start + size_t{kMostBatchedRuns});
    request_.clear();
    putShapingNumber(request_, kShapingBatch);
    putShapingNumber(request_, static_cast<uint32_t>(end - start));
    for (size_t i = start; i < end; ++i) {
      const Run& run = runs[i];
      size_t length = std::min(run.text.size(), kLongestShapedRun);
      appendShapingRequest(request_, *run.path, run.faceIndex, run.text.data(), length,
                           run.rightToLeft);
    }
    if (!program_.send(request_)) {
      program_.stop();
      failed_ = true;
      return false;
    }
    for (size_t i = start; i < end; ++i) {
      bool one = false;
      if (!readAnswer(program_, reply_, glyphs[i], one)) {
        program_.stop();
        failed_ = true;
        return false;
      }
      shaped[i] = one && runs[i].text.size() <= kLongestShapedRun;
    }
  }
  return true;
}

}  // namespace kav
