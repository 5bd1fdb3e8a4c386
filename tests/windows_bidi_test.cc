// The bidirectional algorithm through the system's text analysis: each line's paragraph
// direction, resolved levels and visual order, worked out by hand from the algorithm's rules;
// the characters that make a line need it; the mirrored brackets.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/bidi.h"
#include "platform/system_fonts.h"
#include "platform/text_shaper.h"

namespace kav {
namespace {

struct LineCase {
  const char* name;
  std::u32string text;
  bool rightToLeft;
  std::vector<uint8_t> levels;
  std::vector<uint32_t> order;
};

// Aleph, bet, gimel, dalet; shin, lamed, vav, final mem ("shalom").
const std::vector<LineCase>& lineCases() {
  static const std::vector<LineCase> cases = {
      {"empty", U"", false, {}, {}},
      {"latin", U"abc", false, {0, 0, 0}, {0, 1, 2}},
      // Every letter right to left: the whole line reversed.
      {"hebrew", U"\u05E9\u05DC\u05D5\u05DD", true, {1, 1, 1, 1}, {3, 2, 1, 0}},
      // The first strong letter is 'a': 123 follows it as left to right (W7), the blanks
      // between left-to-right text and the Hebrew word take the paragraph's direction (N2),
      // and only the Hebrew word is reversed, in place.
      {"hebrew word in a latin line",
       U"abc 123 \u05E9\u05DC\u05D5\u05DD def",
       false,
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0},
       {0, 1, 2, 3, 4, 5, 6, 7, 11, 10, 9, 8, 12, 13, 14, 15}},
      // Alef, lam, seen, ain, reh; 42; dal, waw, lam, alef, reh. The digits after Arabic
      // letters are Arabic numbers (W2), one level up (I2), so that they keep their own order
      // inside the reversed line; the blanks beside them are right to left (N1).
      {"arabic line with a number",
       U"\u0627\u0644\u0633\u0639\u0631 42 \u062F\u0648\u0644\u0627\u0631",
       true,
       {1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1},
       {13, 12, 11, 10, 9, 8, 6, 7, 5, 4, 3, 2, 1, 0}},
      // No strong character: left to right. The Arabic-Indic digits four and five are raised
      // to level 2 (I1), and reversed twice by L2 (at 2, then at the lowest odd level, 1).
      {"no strong character", U"123 \u0664\u0665", false, {0, 0, 0, 0, 2, 2}, {0, 1, 2, 3, 4, 5}},
      // A number and a full stop first, then Hebrew: the first strong letter makes the line
      // right to left (P2). The number after sos R stays a European number, one level up (I2);
      // the full stop and blank between it and the Hebrew are right to left (N1).
      {"neutral start then hebrew",
       U"1. \u05E9\u05DC\u05D5\u05DD",
       true,
       {2, 1, 1, 1, 1, 1, 1},
       {6, 5, 4, 3, 2, 1, 0}},
      // Aleph with qamats, then bet: the mark takes its base's level (W1) and is reversed with
      // it, standing left of its base, after it in the reading.
      {"hebrew letter with a mark", U"\u05D0\u05B8\u05D1", true, {1, 1, 1}, {2, 1, 0}},
      // Parentheses around a Latin word in a Hebrew line: the pair takes the direction of the
      // Hebrew before it (N0), and only the word inside is left to right, at level 2.
      {"latin in parentheses in a hebrew line",
       U"\u05D0\u05D1 (cd) \u05D2\u05D3",
       true,
       {1, 1, 1, 1, 2, 2, 1, 1, 1, 1},
       {9, 8, 7, 6, 4, 5, 3, 2, 1, 0}},
      // "cd", a blank, a tab, "ef" in a Hebrew line: the blank and tab between the Latin words
      // resolve to level 2 (N1), but the tab and the blank before it take the paragraph's
      // level (L1), so that the Latin words stand apart on either side of it.
      {"blank before a tab in a hebrew line",
       U"\u05D0\u05D1 cd \tef",
       true,
       {1, 1, 1, 2, 2, 1, 1, 2, 2},
       {7, 8, 6, 5, 3, 4, 2, 1, 0}},
      // An emoji (neutral, two UTF-16 units) between the Hebrew and a Latin word: it and the
      // blanks take the paragraph's direction (N2); the characters keep their own indices.
      {"character beyond the basic plane",
       U"\u05D0\u05D1 \U0001F600 cd",
       true,
       {1, 1, 1, 1, 1, 2, 2},
       {5, 6, 4, 3, 2, 1, 0}},
      // A right-to-left embedding raises "cd" to level 2 (X2, I2); the control itself takes
      // the level of the character before it.
      {"right-to-left embedding in a latin line",
       U"ab\u202Bcd",
       false,
       {0, 0, 0, 2, 2},
       {0, 1, 2, 3, 4}},
      // A left-to-right embedding closed by its pop, then a blank, at the end of a Hebrew
      // line: the pop and the blank are at the end of the line and take the paragraph's level
      // (L1).
      {"embedding closed at the end of a hebrew line",
       U"\u05D0 \u202Acd\u202C ",
       true,
       {1, 1, 1, 2, 2, 1, 1},
       {6, 5, 3, 4, 2, 1, 0}},
  };
  return cases;
}

void expectLaidOut(const LineCase& c) {
  BidiLine line;
  ASSERT_TRUE(reorderLine(c.text, line)) << c.name;
  EXPECT_EQ(line.rightToLeft, c.rightToLeft) << c.name;
  EXPECT_EQ(line.levels, c.levels) << c.name;
  EXPECT_EQ(line.order, c.order) << c.name;
}

TEST(WindowsBidi, LinesTakeTheDirectionLevelsAndOrderOfTheAlgorithm) {
  for (const LineCase& c : lineCases()) expectLaidOut(c);
}

TEST(WindowsBidi, EachThreadLaysOutLinesWithAnAnalyzerOfItsOwn) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int round = 0; round < 50; ++round) {
        for (const LineCase& c : lineCases()) expectLaidOut(c);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(WindowsBidi, RightToLeftLettersArabicNumbersAndControlsNeedTheAlgorithm) {
  struct Case {
    char32_t c;
    bool needs;
  };
  const Case cases[] = {
      {U'a', false},   {U'1', false},   {0x00E9, false}, {0x2013, false},
      {0x3042, false}, {0x05B8, false},  // a Hebrew point: a mark, not a letter
      {0x06F2, false},                   // an extended Arabic-Indic digit: a European number
      {0x05D0, true},  {0x0627, true},  {0x0662, true},  // an Arabic-Indic digit
      {0x200F, true},                                    // the right-to-left mark
      {0x202A, true},  {0x202B, true},  {0x202C, true},  {0x202D, true},
      {0x202E, true},  {0x2066, true},  {0x2067, true},  {0x2068, true},
      {0x2069, true},  {0x10900, true},  // a Phoenician letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needsReordering(c.c), c.needs) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(WindowsBidi, PairedBracketsAndAngleQuotesMirror) {
  const std::pair<char32_t, char32_t> pairs[] = {
      {U'(', U')'},     {U'[', U']'}, {U'{', U'}'}, {U'<', U'>'}, {0x00AB, 0x00BB},  // guillemets
      {0x2039, 0x203A},  // single guillemets
      {0x3008, 0x3009},  // CJK angle brackets
      {0x298D, 0x2990},  // the brackets with a tick, which mirror crosswise
      {0x298F, 0x298E},
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(mirroredCharacter(a), b) << std::hex << static_cast<unsigned>(a);
    EXPECT_EQ(mirroredCharacter(b), a) << std::hex << static_cast<unsigned>(b);
  }
  for (char32_t c : {U'a', U'-', U'/', char32_t{0x05D0}}) EXPECT_EQ(mirroredCharacter(c), c);
}

// Beh three times joins as its initial, medial and final forms, which stand right to left: the
// glyphs handed out left to right are the final form's, the medial's, then the initial's, each
// another glyph than the letter standing alone.
TEST(WindowsShaping, ArabicLettersJoinAndStandLeftToRight) {
  SystemFonts fonts("");
  const SystemFace* face = fonts.faceFor(0x0628, FaceStyle::sansSerif);
  if (!face) GTEST_SKIP() << "no face of the system has Arabic";
  RecordProperty("face", face->file);
  const std::u32string alone = U"\u0628", joined = U"\u0628\u0628\u0628";
  std::vector<ShapedGlyph> single, three;
  ASSERT_TRUE(
      shapeOnHost(face->file, static_cast<unsigned>(face->index), alone.data(), 1, true, single));
  ASSERT_EQ(single.size(), 1u);
  ASSERT_TRUE(
      shapeOnHost(face->file, static_cast<unsigned>(face->index), joined.data(), 3, true, three));
  ASSERT_EQ(three.size(), 3u);
  const unsigned final = three[0].glyph, medial = three[1].glyph, initial = three[2].glyph;
  EXPECT_NE(final, single[0].glyph);
  EXPECT_NE(medial, single[0].glyph);
  EXPECT_NE(initial, single[0].glyph);
  EXPECT_NE(final, medial);
  EXPECT_NE(medial, initial);
  EXPECT_EQ(three[0].cluster, 2u);
  EXPECT_EQ(three[2].cluster, 0u);
  for (const ShapedGlyph& g : three) EXPECT_GT(g.advance, 0);

  // A run longer than the system shapes at once: every letter kept, joined, the last first.
  const std::u32string longRun(20000, U'\u0628');
  std::vector<ShapedGlyph> many;
  ASSERT_TRUE(shapeOnHost(face->file, static_cast<unsigned>(face->index), longRun.data(),
                          longRun.size(), true, many));
  ASSERT_EQ(many.size(), longRun.size());
  for (size_t i = 0; i < many.size(); ++i) {
    ASSERT_EQ(many[i].cluster, longRun.size() - 1 - i) << i;
    ASSERT_NE(many[i].glyph, single[0].glyph) << i;
  }

  // Cyrillic, left to right: the glyphs in the order of the letters, each its own cluster.
  const SystemFace* cyrillic = fonts.faceFor(0x0431, FaceStyle::sansSerif);
  if (!cyrillic) GTEST_SKIP() << "no face of the system has Cyrillic";
  const std::u32string word = U"\u0430\u0431";
  std::vector<ShapedGlyph> letters;
  ASSERT_TRUE(shapeOnHost(cyrillic->file, static_cast<unsigned>(cyrillic->index), word.data(), 2,
                          false, letters));
  ASSERT_EQ(letters.size(), 2u);
  EXPECT_EQ(letters[0].cluster, 0u);
  EXPECT_EQ(letters[1].cluster, 1u);
  EXPECT_NE(letters[0].glyph, 0u);
  EXPECT_NE(letters[1].glyph, 0u);
  EXPECT_NE(letters[0].glyph, letters[1].glyph);
}

}  // namespace
}  // namespace kav
