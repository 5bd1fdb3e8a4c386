// The subsetter program: `kav-subset FILE INDEX` reads the characters (each four bytes, little
// endian) from its standard input, cuts face INDEX of the font file FILE down to their glyphs
// and writes the subset, as `encodeSubset` writes it, to its standard output. Its exit status
// is the `SubsetStatus`. `kav-subset --shape` shapes the runs that its standard input asks for
// instead (see faces/run_shaper.h), until that input ends.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "faces/font_subset.h"
#include "faces/cut_face.h"
#include "faces/run_shaper.h"

int main(int argc, char** argv) {
  using namespace kav;
  if (argc == 2 && std::string(argv[1]) == "--shape") return serveShaping(STDIN_FILENO, STDOUT_FILENO);
  if (argc != 3) return static_cast<int>(SubsetStatus::kFailed);
  std::string input;
  char buffer[65536];
  while (true) {
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0) return static_cast<int>(SubsetStatus::kFailed);
    if (got == 0) break;
    input.append(buffer, static_cast<size_t>(got));
  }
  std::vector<char32_t> characters;
  for (size_t at = 0; at + 4 <= input.size(); at += 4) {
    auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(input[at + i])); };
    characters.push_back(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
  }
  FaceSubset subset;
  SubsetStatus status =
      cutFace(argv[1], static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)), characters, subset);
  if (status != SubsetStatus::kMade) return static_cast<int>(status);
  std::string output = encodeSubset(subset);
  for (size_t at = 0; at < output.size();) {
    ssize_t put = write(STDOUT_FILENO, output.data() + at, output.size() - at);
    if (put <= 0) return static_cast<int>(SubsetStatus::kFailed);
    at += static_cast<size_t>(put);
  }
  return 0;
}
