// Subsets of installed faces embedded as the prolog embeds them, proven by Ghostscript: the
// document renders, each character's box holds ink, and txtwrite reads the characters back.
// The font files are taken from where Debian's font packages put them.

#include "postscript/embedded_fonts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

#include "faces/font_subset.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::Bitmap;
using testing::readFile;
using testing::runCommand;
using testing::RunResult;
using testing::ShownGlyph;
using testing::TempDir;
using testing::unescapeXml;
using testing::utf32;

const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kNotoSansCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// Faces of the TrueType fonts that may hold an outline emoji.
const std::vector<std::string> kEmojiCandidates = {
    "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoEmoji-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

std::vector<char32_t> charactersOf(const std::u32string& text) {
  return std::vector<char32_t>(text.begin(), text.end());
}

Bitmap render(const std::string& document, const TempDir& dir) {
  return testing::renderedPage(document, dir.path() + "/page.pgm");
}

std::vector<ShownGlyph> glyphsOf(const std::string& document, std::string& error) {
  return testing::shownGlyphs(document, error);
}

/// The size of the characters on the test's page.
constexpr int kSize = 20;

/// A document of `prolog` and one page that shows each of `shows` (PostScript that leaves the
/// string of one character of the current font) 34 points apart along lines of 16.
std::string documentOf(const std::string& prolog, const std::string& font,
                       const std::vector<std::string>& shows) {
  std::string page = "%!PS\n" + prolog + "/" + font + " findfont " + std::to_string(kSize) +
                     " scalefont setfont\n";
  for (size_t i = 0; i < shows.size(); ++i)
    page += std::to_string(40 + 34 * (i % 16)) + " " + std::to_string(700 - 40 * (i / 16)) +
            " moveto " + shows[i] + " show\n";
  return page + "showpage\n";
}

/// Renders `document` and checks that txtwrite gives back `expected`, one character each at its
/// place, that every character's box holds ink, and that the PDF made of it gives back the text.
void expectShownAndReadBack(const std::string& document, const std::u32string& expected,
                            const std::string& what) {
  TempDir dir;
  std::string path = dir.path() + "/fonts.ps";
  std::ofstream(path, std::ios::binary) << document;
  std::string error;
  std::vector<ShownGlyph> glyphs = glyphsOf(path, error);
  EXPECT_EQ(error, "") << what;
  Bitmap bitmap = render(path, dir);
  // The PDF that Ghostscript makes of the document gives the text back too.
  std::string pdf = dir.path() + "/fonts.pdf";
  RunResult made = runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                               "-sOutputFile=" + pdf, path});
  EXPECT_EQ(made.status, 0) << what << ": " << made.error;
  RunResult extracted = runCommand({"pdftotext", "-raw", pdf, "-"});
  std::u32string fromPdf;
  for (char32_t c : utf32(extracted.output))
    if (c != ' ' && c != '\n' && c != '\f') fromPdf += c;
  EXPECT_EQ(fromPdf, expected) << what << ": the text of the PDF";
  std::string read;
  for (const ShownGlyph& glyph : glyphs) read += glyph.text + " ";
  ASSERT_EQ(glyphs.size(), expected.size()) << what << ": " << read;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(utf32(glyphs[i].text), std::u32string(1, expected[i])) << what << ", character " << i;
    // txtwrite's box is the advance along the baseline: the em above it and a descent below.
    EXPECT_TRUE(
        bitmap.inkIn(glyphs[i].x0, glyphs[i].y0 - kSize, glyphs[i].x1, glyphs[i].y1 + kSize / 4))
        << what << ": no ink in the box of character " << i << " (" << glyphs[i].text << ")";
  }
}

/// The font definitions written into `out`, their CR LF line ends turned back into LF. Each line
/// is text that a structured document can hold: at most 255 characters, printable ASCII, never
/// beginning with `%`.
std::string heldText(DocumentWriter& out) {
  std::string text(out.heldText());
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  size_t start = 0;
  for (size_t end = plain.find('\n'); end != std::string::npos;
       start = end + 1, end = plain.find('\n', start)) {
    std::string line = plain.substr(start, end - start);
    EXPECT_LE(line.size(), 255u) << line.substr(0, 60);
    EXPECT_NE(line[0], '%') << line.substr(0, 60);
    for (char c : line)
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "a byte " << (c & 0xFF) << " in " << line.substr(0, 60);
  }
  EXPECT_EQ(start, plain.size()) << "the last line has no end";
  return plain;
}

TEST(EmbeddedFonts, TrueTypeSubsetGoesInAsType42ShownByCodes) {
  std::u32string text = utf32("αβγΩЖизньЯ→⇒↔─│┌┐╬░☺𝖠𝗓");  // the last two beyond 16 bits
  FaceSubset subset;
  ASSERT_EQ(makeSubset(kDejaVuSans, 0, charactersOf(text), subset), SubsetStatus::kMade);
  EXPECT_EQ(subset.outlines, Outlines::kTrueType);
  EXPECT_EQ(subset.unitsPerEm, 2048u);
  EXPECT_EQ(subset.glyphs.size(), text.size());        // DejaVu Sans has every one of them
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
  // Faces of the collection: the Japanese one first, the Simplified Chinese one third, whose
  // glyphs of the same characters differ (漢 and 汉 are in both). Both go into one document,
  // each CIDFont under a name of its own.
  struct Face {
    unsigned index;
    const char* name;  // the name of its font
  };
  // The faces share one CFF table, and so the name of its font.
  const Face faces[] = {{0, "NotoSansCJKjp-Regular"}, {2, "NotoSansCJKjp-Regular"}};
  std::string prolog;
  std::vector<std::string> shows;
  std::u32string expected;
  for (const Face& face : faces) {
    FaceSubset subset;
    ASSERT_EQ(makeSubset(kNotoSansCjk, face.index, charactersOf(text), subset),
              SubsetStatus::kMade);
    EXPECT_EQ(subset.outlines, Outlines::kCff);
    EXPECT_TRUE(subset.cidKeyed);
    EXPECT_EQ(subset.unitsPerEm, 1000u);
    EXPECT_EQ(cffFontName(sfntTable(subset.font, "CFF ")), face.name);
    EXPECT_EQ(subset.glyphs.size(), std::set<char32_t>(text.begin(), text.end()).size());
    ASSERT_EQ(subset.cids.size(), subset.advances.size());
    for (const auto& [c, glyph] : subset.glyphs)
      EXPECT_EQ(subset.advances.at(glyph), 1000u) << face.name;

    DocumentWriter out(1 << 16);
    std::string name = "KavCjk" + std::to_string(face.index);
    ASSERT_TRUE(writeCidFont(out, name, subset));
    prolog += heldText(out);
    // Each face's first entry sets its font and shows nothing.
    shows.push_back("/" + name + " findfont " + std::to_string(kSize) + " scalefont setfont ()");
    for (char32_t c : text) shows.push_back(cidCodes(subset, std::u32string(1, c)));
    expected += text;
  }
  expectShownAndReadBack(documentOf(prolog, "KavCjk0", shows), expected, "Noto Sans CJK");
}

// The Type 42 font of a subset and a page of it showing `text` (at most 255 characters), with
// code 0 left unused.
std::string type42PageDocument(const FaceSubset& subset, const std::u32string& text) {
  DocumentWriter out(1 << 20);
  EXPECT_TRUE(writeType42Font(out, "KavFace1", subset));
  std::vector<char32_t> page(1, 0);
  for (char32_t c : text) page.push_back(c);
  writeFontPage(out, "KavFace1", "KavFace1.0", subset, page);
  std::vector<std::string> shows;
  for (size_t code = 1; code < page.size(); ++code) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "(\\%03o)", static_cast<unsigned>(code));
    shows.push_back(octal);
  }
  return documentOf(heldText(out), "KavFace1.0", shows);
}

TEST(EmbeddedFonts, EmojiWithAnOutlineGlyph) {
  // The first emoji that an installed TrueType face has (colour bitmap faces have none).
  const std::u32string emoji = U"\U0001F600\U0001F680\U0001F4A9\u2615\u231A";
  for (const std::string& path : kEmojiCandidates) {
    FaceSubset subset;
    if (makeSubset(path, 0, charactersOf(emoji), subset) != SubsetStatus::kMade) continue;
    std::u32string shown;
    for (char32_t c : emoji)
      if (subset.glyphs.count(c)) shown += c;
    if (shown.empty()) continue;
    expectShownAndReadBack(type42PageDocument(subset, shown), shown, path);
    return;
  }
  GTEST_SKIP() << "no installed face has an outline glyph of these emoji";
}

TEST(EmbeddedFonts, LargeTrueTypeSubsetSplitsItsGlyphsBelowTheStringLimit) {
  // Every character of DejaVu Sans that is not a control character: its glyph table is many
  // times the length of a string.
  std::vector<char32_t> all;
  for (char32_t c = 0x20; c < 0x30000; ++c) all.push_back(c);
  FaceSubset subset;
  ASSERT_EQ(makeSubset(kDejaVuSans, 0, all, subset), SubsetStatus::kMade);
  ASSERT_GT(subset.glyphs.size(), 3000u);
  ASSERT_GT(sfntTable(subset.font, "glyf").size(), 4 * kSfntsStringLimit);
  std::vector<size_t> breaks = sfntsBreaks(subset.font);
  ASSERT_FALSE(breaks.empty());
  EXPECT_EQ(breaks.back(), subset.font.size());
  size_t start = 0;
  for (size_t end : breaks) {
    EXPECT_LE(end - start, kSfntsStringLimit);
    EXPECT_EQ((end - start) % 2, 0u) << "a string of odd length ends at " << end;
    start = end;
  }
  // Glyphs from the start, the middle and the end of the glyph table.
  // Spacing characters (no combining marks, private use or presentation forms, which txtwrite
  // takes apart) from all over the glyph table, whose glyphs run in the order of the characters.
  auto spacing = [](char32_t c) {
    return (c >= 0x100 && c < 0x2B0) || (c >= 0x391 && c < 0x482) || (c >= 0x531 && c < 0x587) ||
           (c >= 0x10A0 && c < 0x10FF) || (c >= 0x2190 && c < 0x2C00) ||
           (c >= 0xA640 && c < 0xA66F);
  };
  std::u32string text;
  size_t string = 0;
  for (const auto& entry : subset.glyphs)
    if (spacing(entry.first) && ++string % 100 == 0) text += entry.first;
  ASSERT_GT(text.size(), 20u);
  expectShownAndReadBack(type42PageDocument(subset, text), text, "all of DejaVu Sans");
}

TEST(EmbeddedFonts, BadFontFilesGiveAStatusNeverACrash) {
  TempDir dir;
  std::string font = readFile(kDejaVuSans);
  ASSERT_GT(font.size(), 100000u);
  dir.write("truncated.ttf", font.substr(0, font.size() / 3));  // its tables run past the end
  dir.write("cut-in-glyphs.ttf", font.substr(0, font.size() - 50000));
  dir.write("header-only.ttf", font.substr(0, 300));
  dir.write("text.ttf", "This is a text file, not a font.\n");
  dir.write("empty.ttf", "");
  std::string collectionHeader("ttcf\0\1\0\0\0\0\0\1\0\0\0\x10", 16);  // one face, past the end
  dir.write("collection.ttc", collectionHeader);
  struct Case {
    std::string file;
    unsigned face;
    SubsetStatus status;
  };
  const Case cases[] = {
      {"missing.ttf", 0, SubsetStatus::kUnreadable},
      {"", 0, SubsetStatus::kUnreadable},  // the directory itself
      {"text.ttf", 0, SubsetStatus::kNotAFont},
      {"empty.ttf", 0, SubsetStatus::kNotAFont},
      {"header-only.ttf", 0, SubsetStatus::kNotAFont},
      {"truncated.ttf", 0, SubsetStatus::kNotAFont},
      {"collection.ttc", 0, SubsetStatus::kNotAFont},
      {kDejaVuSans, 1, SubsetStatus::kNoSuchFace},
      {kNotoSansCjk, 99, SubsetStatus::kNoSuchFace},
  };
  for (const Case& c : cases) {
    std::string path = c.file.empty() || c.file[0] != '/' ? dir.path() + "/" + c.file : c.file;
    FaceSubset subset;
    subset.unitsPerEm = 7;
    EXPECT_EQ(makeSubset(path, c.face, charactersOf(U"αβ"), subset), c.status) << c.file;
    EXPECT_EQ(subset.unitsPerEm, 7u) << c.file << ": the subset changed";
  }
  // A file cut inside its glyphs: whatever the subsetter makes of it, a subset that is made goes
  // in as a font that Ghostscript takes, or none is made.
  FaceSubset subset;
  SubsetStatus status =
      makeSubset(dir.path() + "/cut-in-glyphs.ttf", 0, charactersOf(U"αβ"), subset);
  EXPECT_NE(status, SubsetStatus::kUnreadable);
  if (status == SubsetStatus::kMade && !subset.glyphs.empty()) {
    std::u32string text;
    for (const auto& [c, glyph] : subset.glyphs) text += c;
    expectShownAndReadBack(type42PageDocument(subset, text), text, "the file cut short");
  }
  // A CFF table cut short anywhere, or with bytes changed, is read without a read past its end
  // (the sanitizers' build checks this).
  FaceSubset cjk;
  ASSERT_EQ(makeSubset(kNotoSansCjk, 0, charactersOf(U"中文"), cjk), SubsetStatus::kMade);
  std::string cff = sfntTable(cjk.font, "CFF ");
  ASSERT_EQ(cffGlyphCids(cff), cjk.cids);
  for (size_t length = 0; length < cff.size(); length += 1 + length / 16) {
    std::vector<unsigned> cids = cffGlyphCids(cff.substr(0, length));
    EXPECT_TRUE(cids.empty() || cids == cjk.cids) << "cut at " << length;
    cffFontName(cff.substr(0, length));
  }
  for (size_t at = 0; at < std::min<size_t>(cff.size(), 400); ++at) {
    std::string changed = cff;
    changed[at] = static_cast<char>(changed[at] ^ 0xA5);
    cffGlyphCids(changed);
    cffFontName(changed);
  }
  // Malformed tables give nothing rather than a read past their end.
  EXPECT_TRUE(cffGlyphCids(std::string("\1\0\4\1\0\1\1\5", 8)).empty());
  EXPECT_TRUE(cffFontName(std::string("\1\0\4\1\0\5\1\1\x09", 9)).empty());
  EXPECT_TRUE(sfntTable(std::string("\0\1\0\0\0\x09", 6), "glyf").empty());
  EXPECT_TRUE(sfntsBreaks(std::string(20, '\xFF')).empty());
}

}  // namespace
}  // namespace kav
