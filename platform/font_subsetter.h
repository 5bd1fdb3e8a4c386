// The host's font subsetter: HarfBuzz's hb-subset, or on Windows the system's font-subsetting
// service. It takes a font file's bytes and the glyphs to keep; reading the font's tables and
// turning its result into what a document needs is not its part.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kav {

/// A font file's bytes, mapped into memory (or read) for as long as the object lives.
class FontFileBytes {
 public:
  FontFileBytes();
  ~FontFileBytes();
  FontFileBytes(const FontFileBytes&) = delete;
  FontFileBytes& operator=(const FontFileBytes&) = delete;

  /// Opens the font file `path` (UTF-8); false when it cannot be opened or read (a directory
  /// included). An empty file opens, with no bytes.
  bool open(const std::string& path);
  /// The file's bytes, empty before `open`.
  std::string_view bytes() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

/// What the host's subsetter made of a face.
struct HostSubset {
  std::string font;  // an OpenType file (or a collection that holds the face, see below)
  // True: the glyphs have new ids, 0 up, and `originalGlyphs` gives each one's id in the face.
  // False: every glyph keeps its id in the face, those that were not kept left empty (and the
  // file may be the whole collection, the face at its index in it).
  bool renumbered = false;
  std::vector<unsigned> originalGlyphs;
};

/// Cuts face `faceIndex` of `file` (a collection's face, or 0 for a single font) down to the
/// glyphs `glyphs` (ids in the face, glyph 0 among them: those that the face's `cmap` gives
/// `characters`; a subsetter may take either) and the glyphs that composite glyphs are made
/// of, dropping layout tables and hints. False when the subsetter gives up on the face.
bool subsetOnHost(std::string_view file, unsigned faceIndex, const std::vector<unsigned>& glyphs,
                  const std::vector<char32_t>& characters, HostSubset& made);

}  // namespace kav
