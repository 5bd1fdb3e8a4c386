// Times the subset of a few thousand CJK glyphs of a CFF face and its embedding as a CIDFont,
// and reports their sizes: `font_subsets [FONT [FACE [COUNT]]]` (Noto Sans CJK's Japanese face
// and 3,000 characters from U+4E00 on, every third, by default). Each figure is the median of
// eleven runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "faces/font_subset.h"
#include "postscript/embedded_fonts.h"

using namespace kav;

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  unsigned face = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
  size_t count = argc > 3 ? static_cast<size_t>(std::atol(argv[3])) : 3000;
  std::vector<char32_t> characters;
  for (char32_t c = 0x4E00; characters.size() < count && c < 0xA000; c += 3)
    characters.push_back(c);

  std::vector<double> subsetTimes, writeTimes;
  FaceSubset subset;
  size_t embedded = 0;
  for (int run = 0; run < 11; ++run) {
    auto start = std::chrono::steady_clock::now();
    SubsetStatus status = makeSubset(path, face, characters, subset);
    auto made = std::chrono::steady_clock::now();
    if (status != SubsetStatus::kMade) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), subsetStatusText(status));
      return 1;
    }
    DocumentWriter out(size_t{1} << 22);
    bool written = subset.outlines == Outlines::kCff ? writeCidFont(out, "KavBench", subset)
                                                     : writeType42Font(out, "KavBench", subset);
    auto done = std::chrono::steady_clock::now();
    if (!written) {
      std::fprintf(stderr, "%s: the subset cannot be embedded\n", path.c_str());
      return 1;
    }
    embedded = out.heldSize();
    subsetTimes.push_back(std::chrono::duration<double, std::milli>(made - start).count());
    writeTimes.push_back(std::chrono::duration<double, std::milli>(done - made).count());
  }
  std::sort(subsetTimes.begin(), subsetTimes.end());
  std::sort(writeTimes.begin(), writeTimes.end());
  std::printf("characters %zu, in the face %zu, glyphs kept %zu\n", characters.size(),
              subset.glyphs.size(), subset.advances.size());
  std::printf("subset: %.1f ms, %zu bytes (outline table %zu bytes)\n", subsetTimes[5],
              subset.font.size(),
              sfntTable(subset.font, subset.outlines == Outlines::kCff ? "CFF " : "glyf").size());
  std::printf("embedded: %.1f ms, %zu bytes of PostScript\n", writeTimes[5], embedded);
  return 0;
}
