/*
 * Packs shaping requests and glyph replies into flat byte strings and unpacks the glyphs and
 * numbers again, so that both ends of the pipe share one layout. A request is the path's length,
 * the path, the face index, the direction, the character count and the characters; a reply's
 * glyphs are records of four numbers.
 */
#include "faces/run_shaper.h"

#include <cstdint>
#include <cstring>

namespace kav {

void putShapingNumber(std::string& bytes, uint32_t value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Copied out because the number may lie at an unaligned address; `at + 4` must not exceed the size
// of `bytes`.
uint32_t shapingNumberAt(std::string_view bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

void appendShapingRequest(std::string& request, const std::string& path, unsigned faceIndex,
                          const char32_t* text, size_t length, bool rightToLeft) {
  // 16 is the four numbers: a 10-byte path and 3 characters add 16 + 10 + 12 = 38 bytes.
  request.reserve(request.size() + 16 + path.size() + 4 * length);
  putShapingNumber(request, static_cast<uint32_t>(path.size()));
  request += path;
  putShapingNumber(request, faceIndex);
  putShapingNumber(request, rightToLeft ? 1 : 0);
  putShapingNumber(request, static_cast<uint32_t>(length));
  request.append(reinterpret_cast<const char*>(text), 4 * length);
}

std::string shapingRequest(const std::string& path, unsigned faceIndex, const char32_t* text,
                           size_t length, bool rightToLeft) {
  std::string request;
  appendShapingRequest(request, path, faceIndex, text, length, rightToLeft);
  return request;
}

void putShapedGlyphs(std::string& reply, const std::vector<ShapedGlyph>& glyphs) {
  size_t at = reply.size();
  reply.resize(at + kShapedGlyphBytes * glyphs.size());
  for (const ShapedGlyph& g : glyphs) {
    const int32_t numbers[4] = {static_cast<int32_t>(g.glyph), g.advance, g.xOffset, g.yOffset};
    std::memcpy(reply.data() + at, numbers, sizeof numbers);
    at += sizeof numbers;
  }
}

void shapedGlyphsAt(std::string_view reply, size_t count, std::vector<ShapedGlyph>& glyphs) {
  glyphs.resize(count);
  for (size_t i = 0; i < count; ++i) {
    int32_t numbers[4];
    std::memcpy(numbers, reply.data() + kShapedGlyphBytes * i, sizeof numbers);
    glyphs[i] = {static_cast<unsigned>(numbers[0]), 0, numbers[1], numbers[2], numbers[3]};
  }
}

}  // namespace kav
