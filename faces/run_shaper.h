// Runs of text shaped for a document: the glyphs, advances and offsets of the host's shaper
// (platform/text_shaper.h). Where that shaper is a library that the static program cannot
// link, the subsetter program shapes in a mode of its own, `kav-subset --shape`, started at
// the first run a thread asks for and fed runs through pipes until the thread is done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/text_shaper.h"

namespace kav {

/// The shaper of one thread.
class RunShaper {
 public:
  RunShaper();
  ~RunShaper();
  RunShaper(const RunShaper&) = delete;
  RunShaper& operator=(const RunShaper&) = delete;

  /// Shapes the run as `shapeOnHost` does; false when no shaper can be had (then every later
  /// run of this shaper is refused at once too).
  bool shape(const std::string& path, unsigned faceIndex, const char32_t* text, size_t length,
             bool rightToLeft, std::vector<ShapedGlyph>& glyphs);

  /// One run to shape.
  struct Run {
    const std::string* path;
    unsigned faceIndex;
    std::u32string text;
    bool rightToLeft;
  };
  /// Shapes `runs` at once (in one exchange with the shaping program): `glyphs[i]` of run i,
  /// and `shaped[i]` whether it was. False when no shaper can be had.
  bool shapeAll(const std::vector<Run>& runs, std::vector<std::vector<ShapedGlyph>>& glyphs,
                std::vector<bool>& shaped);

 private:
  Coprocess program_;
  bool failed_ = false;
  std::string request_, reply_;
};

/// A request of the shaping mode: the face, the direction and the characters, each number four
/// bytes in the host's order (the program and its subsetter are built together). A request
/// whose first number is `kShapingBatch` holds the count of
/// requests that follow it, which the mode reads whole before it answers each in turn.
std::string shapingRequest(const std::string& path, unsigned faceIndex, const char32_t* text,
                           size_t length, bool rightToLeft);

/// The shaping mode's loop: reads requests from `input` and answers each on `output` (the
/// count of glyphs, or 0xFFFFFFFF when the run could not be shaped, then the glyphs),
/// until `input` ends. Returns the exit status.
int serveShaping(int input, int output);

/// The same, after the requests `request` holds.
void appendShapingRequest(std::string& request, const std::string& path, unsigned faceIndex,
                          const char32_t* text, size_t length, bool rightToLeft);

/// The numbers of a request and a reply: four bytes.
void putShapingNumber(std::string& bytes, uint32_t value);
uint32_t shapingNumberAt(std::string_view bytes, size_t at);

/// The glyphs of an answer: each its id, advance and offsets, four bytes each (the cluster is
/// not sent).
inline constexpr size_t kShapedGlyphBytes = 16;
void putShapedGlyphs(std::string& reply, const std::vector<ShapedGlyph>& glyphs);
void shapedGlyphsAt(std::string_view reply, size_t count, std::vector<ShapedGlyph>& glyphs);

inline constexpr uint32_t kShapingBatch = 0xFFFFFFFFu;
/// The most runs of a batch.
inline constexpr uint32_t kMostBatchedRuns = 1 << 16;

/// The longest run a request may hold.
inline constexpr size_t kLongestShapedRun = 1 << 20;

}  // namespace kav
