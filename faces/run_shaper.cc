#include "faces/run_shaper.h"

#include <cstdint>

namespace kav {

void putShapingNumber(std::string& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t shapingNumberAt(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  }
  return value;
}

std::string shapingRequest(const std::string& path, unsigned faceIndex, const char32_t* text,
                           size_t length, bool rightToLeft) {
  std::string request;
  request.reserve(16 + path.size() + 4 * length);
  putShapingNumber(request, static_cast<uint32_t>(path.size()));
  request += path;
  putShapingNumber(request, faceIndex);
  putShapingNumber(request, rightToLeft ? 1 : 0);
  putShapingNumber(request, static_cast<uint32_t>(length));
  for (size_t i = 0; i < length; ++i) putShapingNumber(request, text[i]);
  return request;
}

}  // namespace kav
