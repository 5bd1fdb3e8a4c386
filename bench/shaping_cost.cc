// What shaping costs by itself: the lines of a UTF-8 file shaped by HarfBuzz alone, as kav -EU
// shapes them (each run of letters of one line, the blanks between them included, from the
// right; digits apart), on as many threads as kav formats with. The yardstick of the shaping
// jobs of bench/shaping.sh.
//
//   shaping_cost THREADS FILE FACE...
//
// Each run is shaped with the first FACE that has a glyph for its first letter.
#include <hb.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::u32string decode(const std::string& bytes, size_t from, size_t to) {
  std::u32string text;
  for (size_t i = from; i < to;) {
    auto b = static_cast<unsigned char>(bytes[i]);
    int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length && i + static_cast<size_t>(k) < to; ++k) {
      c = c << 6 | (static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]) & 0x3F);
    }
    text += c;
    i += static_cast<size_t>(length);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: shaping_cost THREADS FILE FACE...\n");
    return 2;
  }
  const int threads = std::max(1, std::atoi(argv[1]));
  std::ifstream in(argv[2], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<size_t> lineStarts{0};
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') lineStarts.push_back(i + 1);
  }
  std::vector<hb_font_t*> fonts;
  for (int i = 3; i < argc; ++i) {
    hb_blob_t* blob = hb_blob_create_from_file(argv[i]);
    hb_face_t* face = hb_face_create(blob, 0);
    fonts.push_back(hb_font_create(face));
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  std::vector<unsigned long> glyphCounts(static_cast<size_t>(threads), 0);
  auto work = [&](int thread) {
    hb_buffer_t* buffer = hb_buffer_create();
    // Lines in blocks of 256, dealt out in turn.
    for (size_t block = static_cast<size_t>(thread) * 256; block + 1 < lineStarts.size();
         block += static_cast<size_t>(threads) * 256) {
      for (size_t line = block; line < block + 256 && line + 1 < lineStarts.size(); ++line) {
        std::u32string text = decode(bytes, lineStarts[line], lineStarts[line + 1] - 1);
        for (size_t i = 0; i < text.size();) {
          if (text[i] < 0x590) {
            ++i;
            continue;
          }
          size_t end = i;
          while (end < text.size() && (text[end] >= 0x590 || text[end] == U' ')) ++end;
          while (end > i && text[end - 1] == U' ') --end;
          hb_font_t* font = fonts[0];
          for (hb_font_t* candidate : fonts) {
            hb_codepoint_t glyph;
            if (hb_font_get_nominal_glyph(candidate, text[i], &glyph)) {
              font = candidate;
              break;
            }
          }
          hb_buffer_reset(buffer);
          hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()) + i,
                              static_cast<int>(end - i), 0, static_cast<int>(end - i));
          hb_buffer_guess_segment_properties(buffer);
          hb_buffer_set_direction(buffer, HB_DIRECTION_RTL);
          hb_shape(font, buffer, nullptr, 0);
          glyphCounts[static_cast<size_t>(thread)] += hb_buffer_get_length(buffer);
          i = end;
        }
      }
    }
    hb_buffer_destroy(buffer);
  };
  std::vector<std::thread> running;
  for (int t = 1; t < threads; ++t) running.emplace_back(work, t);
  work(0);
  for (std::thread& t : running) t.join();
  unsigned long total = 0;
  for (unsigned long count : glyphCounts) total += count;
  std::printf("%lu glyphs\n", total);
  return 0;
}
