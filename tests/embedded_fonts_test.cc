// Subsets of installed faces embedded as the prolog embeds them, proven by Ghostscript: the
// document renders, each character's box holds ink, and txtwrite reads the characters back.
// The font files are taken from where Debian's font packages put them.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

#include "faces/font_subset.h"
#include "postscript/embedded_fonts.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::readFile;
using testing::runCommand;
using testing::RunResult;
using testing::TempDir;
using testing::unescapeXml;

const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kNotoSansCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// Faces of the TrueType fonts that may hold an outline emoji.
const std::vector<std::string> kEmojiCandidates = {
    "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoEmoji-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

std::u32string utf32(const std::string& text) {
  std::u32string characters;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    characters += c;
    i += static_cast<size_t>(length);
  }
  return characters;
}

std::vector<char32_t> charactersOf(const std::u32string& text) {
  return std::vector<char32_t>(text.begin(), text.end());
}

/// One character as txtwrite reports it: the text and its box (points, y down from the top).
struct ShownGlyph {
  std::string text;
  double x0, y0, x1, y1;
};

std::vector<ShownGlyph> glyphsOf(const std::string& document, std::string& error) {
  RunResult run = runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sPAPERSIZE=letter",
                              "-sDEVICE=txtwrite", "-dTextFormat=0", "-sOutputFile=-", document});
  error = run.status == 0 ? run.error : "status " + std::to_string(run.status) + ": " + run.error;
  std::vector<ShownGlyph> glyphs;
  std::regex glyph("<char bbox=\"([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\" c=\"([^\"]*)\"");
  for (std::sregex_iterator it(run.output.begin(), run.output.end(), glyph), end; it != end; ++it)
    glyphs.push_back({unescapeXml((*it)[5]), std::stod((*it)[1]), std::stod((*it)[2]),
                      std::stod((*it)[3]), std::stod((*it)[4])});
  return glyphs;
}

/// The page rendered as grey levels at 72 dots per inch (one dot a point): width, height, dots.
struct Bitmap {
  int width = 0, height = 0;
  std::string dots;
  bool inkIn(double x0, double y0, double x1, double y1) const {
    for (int y = std::max(0, static_cast<int>(y0)); y < std::min(height, static_cast<int>(y1) + 1); ++y)
      for (int x = std::max(0, static_cast<int>(x0)); x < std::min(width, static_cast<int>(x1) + 1); ++x)
        if (static_cast<unsigned char>(dots[static_cast<size_t>(y) * width + x]) < 128) return true;
    return false;
  }
};

Bitmap render(const std::string& document, const TempDir& dir) {
  std::string picture = dir.path() + "/page.pgm";
  RunResult run = runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sPAPERSIZE=letter",
                              "-r72", "-sDEVICE=pgmraw", "-sOutputFile=" + picture, document});
  EXPECT_EQ(run.status, 0) << run.error;
  std::string bytes = readFile(picture);
  Bitmap bitmap;
  // The header: P5, width, height and the greatest level, with comment lines among them.
  std::vector<int> fields;
  size_t at = 2;
  while (fields.size() < 3 && at < bytes.size()) {
    if (bytes[at] == '#') {
      at = bytes.find('\n', at);
    } else if (std::isdigit(static_cast<unsigned char>(bytes[at]))) {
      size_t end = bytes.find_first_not_of("0123456789", at);
      fields.push_back(std::stoi(bytes.substr(at, end - at)));
      at = end;
      continue;
    }
    if (at != std::string::npos) ++at;
  }
  if (fields.size() == 3 && bytes.compare(0, 2, "P5") == 0) {
    bitmap.width = fields[0];
    bitmap.height = fields[1];
    bitmap.dots = bytes.substr(at + 1);  // after the one blank that ends the header
  }
  EXPECT_EQ(bitmap.dots.size(), static_cast<size_t>(bitmap.width) * bitmap.height);
  return bitmap;
}

/// The size of the characters on the test's page.
constexpr int kSize = 20;

/// A document of `prolog` and one page that shows each of `shows` (PostScript that shows one
/// character with the current font) 30 points apart along lines of 16.
std::string documentOf(const std::string& prolog, const std::string& font,
                       const std::vector<std::string>& shows) {
  std::string page = "%!PS\n" + prolog + "/" + font + " findfont " + std::to_string(kSize) + " scalefont setfont\n";
  for (size_t i = 0; i < shows.size(); ++i)
    page += std::to_string(40 + 34 * (i % 16)) + " " + std::to_string(700 - 40 * (i / 16)) +
            " moveto " + shows[i] + " show\n";
  return page + "showpage\n";
}

/// Renders `document` and checks that txtwrite gives back `expected`, one character each at its
/// place, and that every character's box holds ink.
void expectShownAndReadBack(const std::string& document, const std::u32string& expected,
                            const std::string& what) {
  TempDir dir;
  std::string path = dir.path() + "/fonts.ps";
  std::ofstream(path, std::ios::binary) << document;
  std::string error;
  std::vector<ShownGlyph> glyphs = glyphsOf(path, error);
  EXPECT_EQ(error, "") << what;
  Bitmap bitmap = render(path, dir);
  ASSERT_EQ(glyphs.size(), expected.size()) << what;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(utf32(glyphs[i].text), std::u32string(1, expected[i])) << what << ", character " << i;
    // txtwrite's box is the advance along the baseline: the em above it and a descent below.
    EXPECT_TRUE(bitmap.inkIn(glyphs[i].x0, glyphs[i].y0 - kSize, glyphs[i].x1, glyphs[i].y1 + kSize / 4))
        << what << ": no ink in the box of character " << i << " (" << glyphs[i].text << ")";
  }
}

std::string heldText(DocumentWriter& out) {
  std::string text(out.heldText());
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  return plain;
}

TEST(EmbeddedFonts, TrueTypeSubsetGoesInAsType42ShownByCodes) {
  std::u32string text = utf32("αβγΩЖизньЯ→⇒↔─│┌┐╬░☺");
  FaceSubset subset;
  ASSERT_EQ(makeSubset(kDejaVuSans, 0, charactersOf(text), subset), SubsetStatus::kMade);
  EXPECT_EQ(subset.outlines, Outlines::kTrueType);
  EXPECT_EQ(subset.unitsPerEm, 2048u);
  EXPECT_EQ(subset.glyphs.size(), text.size());  // DejaVu Sans has every one of them
  EXPECT_LT(subset.advances.size(), text.size() + 8);  // glyph 0 and little more
  for (const auto& [c, glyph] : subset.glyphs) EXPECT_GT(subset.advances.at(glyph), 0u);

  DocumentWriter out(1 << 16);
  ASSERT_TRUE(writeType42Font(out, "KavFace0", subset));
  std::vector<char32_t> page(1, 0);  // code 0 left unused
  for (char32_t c : text) page.push_back(c);
  writeFontPage(out, "KavFace0", "KavFace0.0", subset, page);
  std::string prolog = heldText(out);
  std::vector<std::string> shows;
  for (size_t code = 1; code < page.size(); ++code) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "(\\%03o)", static_cast<unsigned>(code));
    shows.push_back(octal);
  }
  expectShownAndReadBack(documentOf(prolog, "KavFace0.0", shows), text, "DejaVu Sans");
}

TEST(EmbeddedFonts, CidKeyedCffSubsetGoesInAsCidFontUnderType0) {
  std::u32string text = utf32("中文汉字漢字日本語ひらがなカタカナ");
  FaceSubset subset;
  // Face 0 of the collection is the Japanese one.
  ASSERT_EQ(makeSubset(kNotoSansCjk, 0, charactersOf(text), subset), SubsetStatus::kMade);
  EXPECT_EQ(subset.outlines, Outlines::kCff);
  EXPECT_TRUE(subset.cidKeyed);
  EXPECT_EQ(subset.unitsPerEm, 1000u);
  EXPECT_EQ(subset.glyphs.size(), std::set<char32_t>(text.begin(), text.end()).size());
  ASSERT_EQ(subset.cids.size(), subset.advances.size());

  DocumentWriter out(1 << 16);
  ASSERT_TRUE(writeCidFont(out, "KavCjk0", subset));
  std::string prolog = heldText(out);
  std::vector<std::string> shows;
  for (char32_t c : text) shows.push_back(cidCodes(subset, std::u32string(1, c)));
  expectShownAndReadBack(documentOf(prolog, "KavCjk0", shows), text, "Noto Sans CJK");
}

}  // namespace
}  // namespace kav
