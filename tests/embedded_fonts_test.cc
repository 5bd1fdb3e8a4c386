// Subsets of installed faces embedded as the prolog embeds them, proven by Ghostscript: the
// document renders, each character's box holds ink, and txtwrite reads the characters back.
// The font files are taken from where Debian's font packages put them. On Windows (under Wine,
// which shows the host's root as drive Z:) the subsets are made by the system's subsetter and
// their documents are written for the Linux suite to render (see
// `DocumentsMadeOnWindowsRenderAndReadBack`): Ghostscript is not a Windows program here.

#include "postscript/embedded_fonts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "faces/font_subset.h"
#include "faces/font_tables.h"
#include "platform/system_fonts.h"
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

#ifdef _WIN32
const std::string kFonts = "Z:/usr/share/fonts";
#else
const std::string kFonts = "/usr/share/fonts";
#endif
const std::string kDejaVuSans = kFonts + "/truetype/dejavu/DejaVuSans.ttf";
const std::string kNotoSansCjk = kFonts + "/opentype/noto/NotoSansCJK-Regular.ttc";
// Faces of the TrueType fonts that may hold an outline emoji.
const std::vector<std::string> kEmojiCandidates = {
    kFonts + "/truetype/noto/NotoSansSymbols2-Regular.ttf",
    kFonts + "/truetype/noto/NotoEmoji-Regular.ttf", kFonts + "/truetype/dejavu/DejaVuSans.ttf"};

// Debian's font files are there on Linux, and on Windows only under Wine.
#define SKIP_WITHOUT_DEBIAN_FONTS()                                                   \
  if (readFile(kDejaVuSans).empty()) GTEST_SKIP() << kDejaVuSans << " is not there"; \
  static_assert(true)

std::vector<char32_t> charactersOf(const std::u32string& text) {
  return std::vector<char32_t>(text.begin(), text.end());
}

#ifndef _WIN32
Bitmap render(const std::string& document, const TempDir& dir) {
  return testing::renderedPage(document, dir.path() + "/page.pgm");
}

std::vector<ShownGlyph> glyphsOf(const std::string& document, std::string& error) {
  return testing::shownGlyphs(document, error);
}

#endif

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

#ifdef _WIN32
std::string utf8(const std::u32string& text) {
  std::string bytes;
  for (char32_t c : text) {
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | c >> 6);
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | c >> 12);
      bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | c >> 18);
      bytes += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return bytes;
}

/// Where the documents of the subsets made here go, for the Linux suite to render: the folder
/// that KAV_FONT_DOCUMENTS names, when it is set.
void expectShownAndReadBack(const std::string& document, const std::u32string& expected,
                            const std::string& what) {
  EXPECT_NE(document.find("definefont"), std::string::npos) << what;
  const char* folder = std::getenv("KAV_FONT_DOCUMENTS");
  if (!folder || !*folder) return;
  std::string name;
  for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  std::string base = std::string(folder) + "/" + name + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::ofstream(base + ".ps", std::ios::binary) << document;
  std::ofstream(base + ".txt", std::ios::binary) << utf8(expected);
}
#else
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

#endif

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
  SKIP_WITHOUT_DEBIAN_FONTS();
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
  SKIP_WITHOUT_DEBIAN_FONTS();
  std::u32string text = utf32("中文汉字漢字日本語ひらがなカタカナ");
#ifdef _WIN32
  FaceSubset cff;
  EXPECT_EQ(makeSubset(kNotoSansCjk, 0, charactersOf(text), cff), SubsetStatus::kFailed);
  GTEST_SKIP() << "the system's subsetter takes TrueType outlines only, and the system's faces "
                  "are chosen among TrueType faces";
#endif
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
  SKIP_WITHOUT_DEBIAN_FONTS();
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
  SKIP_WITHOUT_DEBIAN_FONTS();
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

// A subsetter that leaves the whole file as it is, every glyph with its id: what the system's
// subsetter makes under Wine, and the most that one keeping the glyphs' ids may leave.
bool keepEverything(std::string_view file, unsigned, const std::vector<unsigned>&,
                    const std::vector<char32_t>&, HostSubset& made) {
  made.font = std::string(file);
  made.renumbered = false;
  made.originalGlyphs.clear();
  return true;
}

TEST(EmbeddedFonts, BadFontFilesGiveAStatusNeverACrash) {
  SKIP_WITHOUT_DEBIAN_FONTS();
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
    std::string path =
        std::filesystem::path(c.file).is_absolute() ? c.file : dir.path() + "/" + c.file;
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
  // A font whose tables have bytes changed anywhere (glyph and composite data, cmap, metrics),
  // numbered anew after a subsetter that keeps every glyph: nothing read past a table's end.
  std::vector<char32_t> accented = charactersOf(U"aéÅǺñŵ");
  FaceSubset small;
  ASSERT_EQ(subsetOfFont(font, 0, accented, keepEverything, small), SubsetStatus::kMade);
  for (size_t at = 0; at < small.font.size(); at += 1 + at / 64) {
    for (char change : {'\xFF', '\x80', '\x01'}) {
      std::string changed = small.font;
      changed[at] = static_cast<char>(changed[at] ^ change);
      FaceSubset made;
      subsetOfFont(changed, 0, accented, keepEverything, made);
    }
  }
#ifndef _WIN32
  // (The CFF readers are the same on every host; the subsets of CFF faces are made on Linux.)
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
#endif
  EXPECT_TRUE(sfntTable(std::string("\0\1\0\0\0\x09", 6), "glyf").empty());
  EXPECT_TRUE(sfntsBreaks(std::string(20, '\xFF')).empty());
}

TEST(EmbeddedFonts, SubsetterThatKeepsGlyphIdsGivesTheGlyphsNumberedAnew) {
  SKIP_WITHOUT_DEBIAN_FONTS();
  // Accented letters that the face draws from components, and letters beyond 16 bits.
  std::u32string text = utf32("aéÅǺñŵЖйΩ→𝖠");
  std::string font = readFile(kDejaVuSans);
  FaceSubset kept, host;
  ASSERT_EQ(subsetOfFont(font, 0, charactersOf(text), keepEverything, kept), SubsetStatus::kMade);
  ASSERT_EQ(makeSubset(kDejaVuSans, 0, charactersOf(text), host), SubsetStatus::kMade);
  EXPECT_EQ(kept.glyphs, host.glyphs);
  EXPECT_EQ(kept.originalGlyphs, host.originalGlyphs);
  EXPECT_EQ(kept.advances, host.advances);
  EXPECT_EQ(kept.unitsPerEm, 2048u);
  EXPECT_LT(kept.font.size(), font.size() / 20) << "the glyphs that were not asked for are gone";
  // The subset's own tables: its glyphs in the order of their ids in the face, its cmap.
  ASSERT_EQ(kept.originalGlyphs.size(), kept.advances.size());
  EXPECT_EQ(kept.originalGlyphs[0], 0u);
  for (size_t glyph = 1; glyph < kept.originalGlyphs.size(); ++glyph)
    EXPECT_LT(kept.originalGlyphs[glyph - 1], kept.originalGlyphs[glyph]);
  size_t directory = 0;
  ASSERT_EQ(findFace(kept.font, 0, directory), SubsetStatus::kMade);
  for (const char* tag : {"glyf", "loca", "cmap", "head", "hhea", "hmtx", "maxp", "post"})
    EXPECT_FALSE(faceTable(kept.font, directory, tag).empty()) << tag;
  for (const char* tag : {"GSUB", "GPOS", "name", "fpgm", "prep", "cvt "})
    EXPECT_TRUE(faceTable(kept.font, directory, tag).empty()) << tag;
  std::string cmap(faceTable(kept.font, directory, "cmap"));
  CharacterMap map(cmap);
  ASSERT_EQ(kept.glyphs.size(), text.size());
  for (const auto& [c, glyph] : kept.glyphs) EXPECT_EQ(map.glyphOf(c), glyph);
  // Its first subtable alone, of format 4, maps the characters of the first plane.
  ASSERT_EQ(bigEndian(cmap, 2, 2), 2u);
  ASSERT_EQ(bigEndian(cmap, bigEndian(cmap, 8, 4), 2), 4u);
  std::string bmpOnly = cmap;
  bmpOnly[3] = 1;
  CharacterMap bmp(bmpOnly);
  for (const auto& [c, glyph] : kept.glyphs) EXPECT_EQ(bmp.glyphOf(c), c < 0x10000 ? glyph : 0u);
  EXPECT_EQ(bmp.glyphOf(U'b'), 0u);
  EXPECT_EQ(map.glyphOf(U'b'), 0u);
  expectShownAndReadBack(type42PageDocument(kept, text), text, "DejaVu Sans numbered anew");
}

// A collection of the TrueType files `fonts`, their tables copied whole.
std::string collectionOf(const std::vector<std::string>& fonts) {
  auto put32 = [](std::string& out, size_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xFF);
  };
  std::string header = "ttcf";
  put32(header, 0x00010000);
  put32(header, fonts.size());
  size_t at = 12 + 4 * fonts.size();
  std::vector<std::string> directories;
  for (const std::string& font : fonts) {
    size_t tables = bigEndian(font, 4, 2);
    directories.push_back(font.substr(0, 12 + 16 * tables));
    put32(header, at);
    at += directories.back().size();
  }
  std::string data;
  for (size_t i = 0; i < fonts.size(); ++i) {
    for (size_t record = 12; record < directories[i].size(); record += 16) {
      size_t offset = bigEndian(fonts[i], record + 8, 4);
      size_t length = bigEndian(fonts[i], record + 12, 4);
      std::string place;
      put32(place, at + data.size());
      directories[i].replace(record + 8, 4, place);
      data += fonts[i].substr(offset, length);
      data.append((4 - length % 4) % 4, '\0');
    }
  }
  for (const std::string& directory : directories) header += directory;
  return header + data;
}

TEST(EmbeddedFonts, AFaceOfACollectionIsCutAsTheSameFaceAlone) {
  SKIP_WITHOUT_DEBIAN_FONTS();
  const std::string serifFile = kFonts + "/truetype/dejavu/DejaVuSerif.ttf";
  std::string sans = readFile(kDejaVuSans), serif = readFile(serifFile);
  ASSERT_FALSE(serif.empty()) << serifFile;
  TempDir dir;
  dir.write("DejaVu.ttc", collectionOf({sans, serif}));
  std::vector<char32_t> characters = charactersOf(utf32("Žluťoučký кінь"));
  // The subsetter that keeps everything hands back the whole collection.
  FaceSubset alone, inCollection;
  ASSERT_EQ(subsetOfFont(serif, 0, characters, keepEverything, alone), SubsetStatus::kMade);
  ASSERT_EQ(subsetOfFont(dir.read("DejaVu.ttc"), 1, characters, keepEverything, inCollection),
            SubsetStatus::kMade);
  EXPECT_EQ(inCollection.font, alone.font);
  EXPECT_EQ(inCollection.glyphs, alone.glyphs);
  // The host's own subsetter, from the file.
  FaceSubset host, hostAlone;
  ASSERT_EQ(makeSubset(dir.path() + "/DejaVu.ttc", 1, characters, host), SubsetStatus::kMade);
  ASSERT_EQ(makeSubset(serifFile, 0, characters, hostAlone), SubsetStatus::kMade);
  EXPECT_EQ(host.glyphs, hostAlone.glyphs);
  EXPECT_EQ(host.advances, hostAlone.advances);
  EXPECT_EQ(host.glyphs, alone.glyphs);
  EXPECT_EQ(makeSubset(dir.path() + "/DejaVu.ttc", 2, characters, host), SubsetStatus::kNoSuchFace);
}

TEST(EmbeddedFonts, TheSystemsFacesForATextGoInAsType42) {
  // The faces that the host's font service chooses, cut by the host's subsetter: each
  // character's glyph is shown from the subset of its face.
  // (Left to right only: the PDF's text would take marks of direction.)
  std::u32string text = utf32("ΑβЖщếԱა→∀╬क₹");
  SystemFonts fonts("en");
  std::map<const SystemFace*, std::u32string> byFace;
  for (char32_t c : text) {
    const SystemFace* face = fonts.faceFor(c, FaceStyle::sansSerif);
    if (face && face->outline == OutlineKind::trueType) byFace[face] += c;
  }
  if (byFace.empty()) GTEST_SKIP() << "no TrueType face has any of the characters";
  std::string prolog;
  std::vector<std::string> shows;
  std::u32string expected;
  int number = 0;
  for (const auto& [face, characters] : byFace) {
    SCOPED_TRACE(face->file);
    FaceSubset subset;
    ASSERT_EQ(makeSubset(face->file, static_cast<unsigned>(face->index), charactersOf(characters),
                         subset),
              SubsetStatus::kMade);
    ASSERT_EQ(subset.glyphs.size(), characters.size()) << "the face has every one";
    EXPECT_LT(subset.advances.size(), characters.size() + 16) << "only their glyphs";
    DocumentWriter out(1 << 16);
    std::string name = "KavSystem" + std::to_string(number++);
    ASSERT_TRUE(writeType42Font(out, name, subset));
    std::vector<char32_t> page(1, 0);
    for (char32_t c : characters) page.push_back(c);
    writeFontPage(out, name, name + ".0", subset, page);
    prolog += heldText(out);
    shows.push_back("/" + name + ".0 findfont " + std::to_string(kSize) + " scalefont setfont ()");
    for (size_t code = 1; code < page.size(); ++code) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "(\\%03o)", static_cast<unsigned>(code));
      shows.push_back(octal);
    }
    expected += characters;
  }
  expectShownAndReadBack(documentOf(prolog, "KavSystem0.0", shows), expected, "system faces");
}

#ifndef _WIN32
TEST(EmbeddedFonts, DocumentsMadeOnWindowsRenderAndReadBack) {
  // scripts/windows.sh runs this with the documents that the Windows suite wrote under Wine.
  const char* folder = std::getenv("KAV_WINDOWS_FONT_DOCUMENTS");
  if (!folder || !*folder) GTEST_SKIP() << "no documents from a Windows run (scripts/windows.sh)";
  size_t documents = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".ps") continue;
    std::filesystem::path expected = entry.path();
    expected.replace_extension(".txt");
    expectShownAndReadBack(readFile(entry.path().string()), utf32(readFile(expected.string())),
                           entry.path().filename().string());
    ++documents;
  }
  EXPECT_GT(documents, 0u) << "none in " << folder;
}
#endif

}  // namespace
}  // namespace kav
