// Without a bidirectional algorithm of the host's: every line stands left to right, in the
// order of its characters, as before.
#include "platform/bidi.h"

namespace kav {

bool needsReordering(char32_t) { return false; }

bool reorderLine(const std::u32string& text, BidiLine& line) {
  line.rightToLeft = false;
  line.levels.assign(text.size(), 0);
  line.order.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) line.order[i] = static_cast<uint32_t>(i);
  return false;
}

char32_t mirroredCharacter(char32_t c) { return c; }

}  // namespace kav
