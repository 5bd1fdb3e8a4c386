// The text shaper through HarfBuzz. The faces are kept open, the last few asked for.
#include <hb.h>

#include <memory>
#include <utility>

#include "platform/text_shaper.h"

namespace kav {
namespace {

struct FontRelease {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct BufferRelease {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

struct OpenFace {
  std::string path;
  unsigned index = 0;
  std::unique_ptr<hb_font_t, FontRelease> font;
};

// Looks through the thread's own list first and opens the file only on a miss. The list owns the
// font, which is destroyed when its entry is dropped, so callers must neither destroy nor keep the
// pointer. Null when the file cannot be read or the face has no glyphs.
hb_font_t* fontFor(const std::string& path, unsigned index) {
  thread_local std::vector<OpenFace> open;
  for (OpenFace& face : open) {
    if (face.index == index && face.path == path) return face.font.get();
  }
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (blob == nullptr) return nullptr;
  hb_face_t* face = hb_face_create(blob, index);
  // The face holds its own reference to the blob, as the font does to the face, so the local ones
  // are given up at once.
  hb_blob_destroy(blob);
  if (hb_face_get_glyph_count(face) == 0) {
    hb_face_destroy(face);
    return nullptr;
  }
  // At the face's own scale: positions in font units.
  hb_font_t* font = hb_font_create(face);
  hb_face_destroy(face);
  // A hit does not move its entry, so faces go in the order they were opened: the seventeenth
  // pushes out the first.
  if (open.size() >= 16) open.erase(open.begin());
  open.push_back({path, index, std::unique_ptr<hb_font_t, FontRelease>(font)});
  return font;
}

}  // namespace

bool shapeOnHost(const std::string& path, unsigned faceIndex, const char32_t* text,
                 size_t length, bool rightToLeft, std::vector<ShapedGlyph>& glyphs) {
  glyphs.clear();
  hb_font_t* font = fontFor(path, faceIndex);
  if (font == nullptr) return false;
  thread_local std::unique_ptr<hb_buffer_t, BufferRelease> buffer(hb_buffer_create());
  hb_buffer_t* run = buffer.get();
  hb_buffer_reset(run);
  hb_buffer_add_utf32(run, reinterpret_cast<const uint32_t*>(text), static_cast<int>(length), 0,
                      static_cast<int>(length));
  hb_buffer_guess_segment_properties(run);
  hb_buffer_set_direction(run, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_shape(font, run, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(run, &count);
  const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(run, &count);
  glyphs.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    // After shaping, codepoint holds a glyph index, and cluster the place in text of the character
    // it came from. Right-to-left runs come out left to right: three letters with one glyph each
    // have clusters 2, 1, 0.
    glyphs[i] = {info[i].codepoint, info[i].cluster, position[i].x_advance, position[i].x_offset,
                 position[i].y_offset};
  }
  return true;
}

}  // namespace kav
