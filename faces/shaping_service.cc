// The shaping mode of the subsetter program.
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "faces/run_shaper.h"

namespace kav {
namespace {

// A pipe may deliver less than was asked for, so this reads on until `size` bytes are in. End of
// input and an error both give false.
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

namespace {

struct Request {
  std::string path;
  uint32_t faceIndex = 0;
  bool rightToLeft = false;
  std::u32string text;
};

/// Reads the rest of a request whose path is `pathLength` bytes long; false at a bad one.
bool readRequest(int input, uint32_t pathLength, Request& request, std::string& bytes) {
  if (pathLength > 4096 || !readFully(input, pathLength, request.path) ||
      !readFully(input, 12, bytes)) {
    return false;
  }
  // The 12 bytes are face index, direction and character count, in the order that
  // `appendShapingRequest` puts them.
  request.faceIndex = shapingNumberAt(bytes, 0);
  request.rightToLeft = shapingNumberAt(bytes, 4) != 0;
  uint32_t length = shapingNumberAt(bytes, 8);
  if (length > kLongestShapedRun || !readFully(input, 4 * size_t{length}, bytes)) return false;
  request.text.resize(length);
  std::memcpy(request.text.data(), bytes.data(), 4 * size_t{length});
  return true;
}

// Appends to `reply`, so the answers of a batch stand in the order of its requests.
void answer(const Request& request, std::vector<ShapedGlyph>& glyphs, std::string& reply) {
  if (!shapeOnHost(request.path, request.faceIndex, request.text.data(), request.text.size(),
                   request.rightToLeft, glyphs)) {
    putShapingNumber(reply, 0xFFFFFFFFu);
    return;
  }
  putShapingNumber(reply, static_cast<uint32_t>(glyphs.size()));
  putShapedGlyphs(reply, glyphs);
}

}  // namespace

int serveShaping(int input, int output) {
  std::string bytes;
  std::vector<Request> requests;
  std::vector<ShapedGlyph> glyphs;
  std::string reply;
  while (true) {
    // Input that ends here, between requests, is the normal end; once the first number is in, a
    // short read gives 1.
    if (!readFully(input, 4, bytes)) return 0;
    uint32_t first = shapingNumberAt(bytes, 0);
    size_t count = 1;
    // The marker cannot be mistaken for a path's length, which `readRequest` limits to 4096.
    if (first == kShapingBatch) {
      if (!readFully(input, 4, bytes)) return 1;
      count = shapingNumberAt(bytes, 0);
      if (count > kMostBatchedRuns) return 1;
    }
    requests.resize(count);
    for (size_t i = 0; i < count; ++i) {
      // A lone request's path length is already in `first`; in a batch each request brings its
      // own.
      if (first == kShapingBatch || i > 0) {
        if (!readFully(input, 4, bytes)) return 1;
        first = shapingNumberAt(bytes, 0);
      }
      if (!readRequest(input, first, requests[i], bytes)) return 1;
      first = kShapingBatch;
    }
    reply.clear();
    // Answers wait until the whole batch is read: the other side sends it all before it receives,
    // so early answers could fill the pipe and leave both sides blocked in a write.
    for (const Request& request : requests) answer(request, glyphs, reply);
    if (!writeFully(output, reply)) return 1;
  }
}

}  // namespace kav
