// What choosing the system's faces costs: the first character (fontconfig's configuration and
// caches loaded, one style's faces sorted), a character asked again, every CJK unified
// ideograph at once, a second style, a character no face has, and the resident memory after
// each. Run as build/tests/system_fonts_cost [LANGUAGE].

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system_fonts.h"

namespace {

using Clock = std::chrono::steady_clock;

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* familyOf(const kav::SystemFace* face) { return face ? face->family.c_str() : "none"; }

}  // namespace

int main(int argc, char** argv) {
  using kav::FaceStyle;
  kav::SystemFonts fonts(argc > 1 ? argv[1] : kav::localeLanguage());
  long before = residentKiB();
  auto start = Clock::now();
  const kav::SystemFace* face = fonts.faceFor(0x6F22, FaceStyle::monospace);
  double first = millisecondsSince(start);
  std::printf("first character, U+6F22: %.2f ms, %s; resident %ld -> %ld KiB\n", first,
              familyOf(face), before, residentKiB());
  start = Clock::now();
  face = fonts.faceFor(0x6F22, FaceStyle::monospace);
  std::printf("the same character again: %.2f us\n", millisecondsSince(start) * 1000);
  std::vector<char32_t> ideographs;
  for (char32_t c = 0x4E00; c <= 0x9FA5; ++c) ideographs.push_back(c);
  for (const char* pass : {"first time", "again"}) {
    start = Clock::now();
    std::vector<const kav::SystemFace*> faces = fonts.facesFor(ideographs, FaceStyle::monospace);
    double took = millisecondsSince(start);
    size_t found = 0;
    for (const kav::SystemFace* each : faces) found += each != nullptr;
    std::printf("%zu CJK unified ideographs, %s: %.2f ms (%zu with a face); resident %ld KiB\n",
                ideographs.size(), pass, took, found, residentKiB());
  }
  start = Clock::now();
  face = fonts.faceFor(0x0416, FaceStyle::serif);
  std::printf("a second style's first character, U+0416: %.2f ms, %s\n",
              millisecondsSince(start), familyOf(face));
  start = Clock::now();
  face = fonts.faceFor(0x0378, FaceStyle::serif);
  std::printf("a character no face has, U+0378 (every face tried): %.2f us\n",
              millisecondsSince(start) * 1000);
  std::printf("resident at the end: %ld KiB\n", residentKiB());
}
