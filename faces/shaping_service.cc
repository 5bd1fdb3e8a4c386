// The shaping mode of the subsetter program.
#include <unistd.h>

#include <cstdint>

#include "faces/run_shaper.h"

namespace kav {
namespace {

bool readFully(int fd, size_t size, std::string& bytes) {
  bytes.resize(size);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, bytes.data() + got, size - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool writeFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int serveShaping(int input, int output) {
  std::string bytes, path;
  std::u32string text;
  std::vector<ShapedGlyph> glyphs;
  std::string reply;
  while (true) {
    if (!readFully(input, 4, bytes)) return 0;
    uint32_t pathLength = shapingNumberAt(bytes, 0);
    if (pathLength > 4096 || !readFully(input, pathLength, path) || !readFully(input, 12, bytes)) {
      return 1;
    }
    uint32_t faceIndex = shapingNumberAt(bytes, 0);
    bool rightToLeft = shapingNumberAt(bytes, 4) != 0;
    uint32_t length = shapingNumberAt(bytes, 8);
    if (length > kLongestShapedRun || !readFully(input, 4 * size_t{length}, bytes)) return 1;
    text.resize(length);
    for (size_t i = 0; i < length; ++i) text[i] = shapingNumberAt(bytes, 4 * i);
    reply.clear();
    if (!shapeOnHost(path, faceIndex, text.data(), text.size(), rightToLeft, glyphs)) {
      putShapingNumber(reply, 0xFFFFFFFFu);
    } else {
      putShapingNumber(reply, static_cast<uint32_t>(glyphs.size()));
      for (const ShapedGlyph& g : glyphs) {
        putShapingNumber(reply, g.glyph);
        putShapingNumber(reply, g.cluster);
        putShapingNumber(reply, static_cast<uint32_t>(g.advance));
        putShapingNumber(reply, static_cast<uint32_t>(g.xOffset));
        putShapingNumber(reply, static_cast<uint32_t>(g.yOffset));
      }
    }
    if (!writeFully(output, reply)) return 1;
  }
}

}  // namespace kav
