// No shaper of the host's yet: runs are shown glyph by glyph, as before.
#include "platform/text_shaper.h"

namespace kav {

bool shapeOnHost(const std::string&, unsigned, const char32_t*, size_t, bool,
                 std::vector<ShapedGlyph>& glyphs) {
  glyphs.clear();
  return false;
}

}  // namespace kav
