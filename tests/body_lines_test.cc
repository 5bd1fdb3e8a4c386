// Every body line, plain or decoded, continued (-C), numbered (-N) or both, makes the same
// document whoever formats it: the reader alone or the formatting threads, at every level of the
// kernels that scan and escape the bytes, and when the process may start no thread at all. The
// page images of lines that continue many times begin where the layout puts them, and bad input
// (lines of millions of characters, millions of lines, tabs of 32767 columns) ends in a whole
// document within a few megabytes of memory.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "postscript/text_lines.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::readFile;
using testing::RunResult;
using testing::runShell;
using testing::TempDir;
using testing::utf8;

/// The document of `texts` (one file each) printed with `flags`, its body lines formatted by at
/// most `threads` threads beside the reader (0: the reader formats them all itself; -1: as many
/// as the processors allow, the default). The one place that reaches the seam that sets them.
std::string printWithThreads(int threads, const std::string& flags,
                             const std::vector<std::string>& texts) {
  return testing::printToMemory(flags, texts, PrintEnvironment{.formattingThreads = threads});
}

/// About 700 KB of bytes: lines of every length from 0 to 1,100 in a scrambled order, so that
/// short and long lines, and lines that cross the 499-character chunk once or twice, share the
/// batches; lines of exactly 499, 500 and 998 characters; tabs, parentheses, backslashes,
/// carriage returns (inside lines and before their newlines), bytes from 0x80 up, and now and
/// then a NUL or a form feed inside a line; a run of short plain lines, and no newline at the end.
std::string byteText() {
  const std::string alphabet = "int f(x) { return a\\b; }\t(\\)\r\x85\xe9\xff~ \t\t";
  std::string text;
  auto line = [&](size_t length, size_t seed) {
    std::string body;
    for (size_t i = 0; i < length; ++i) body += alphabet[(i * 7 + seed) % alphabet.size()];
    if (seed % 97 == 5) body.insert(length / 2, 1, '\0');
    if (seed % 89 == 7) body.insert(length / 3, 1, '\f');
    text += body + (seed % 13 == 3 ? "\r\n" : "\n");
  };
  for (size_t i = 0; i <= 1100; ++i) line((i * 389) % 1101, i);
  for (size_t length : {499, 500, 998, 499, 997, 1497}) text += std::string(length, 'x') + "\n";
  text += std::string(498, 'y') + "\f\fb\n" + std::string(499, 'z') + "\f\n";
  for (int i = 0; i < 4000; ++i) text += "plain (" + std::to_string(i) + ")\\\n";
  return text + "no newline at the end";
}

/// About 600 KB of UTF-8: lines of 0 to 699 characters of Greek and Cyrillic letters (some
/// precomposed at or above U+0300), wide and fullwidth characters, letters with combining marks
/// after them, marks on their own, characters beyond the base fonts, tabs, control characters,
/// string delimiters, bytes that begin no UTF-8 sequence or end one too soon, and now and then a
/// form feed.
std::string decodedText() {
  // A tab, a byte that begins no UTF-8 sequence and one that begins a sequence cut short,
  // controls, delimiters, letters and a blank; a letter with a mark that composes with it; Greek
  // and Cyrillic letters, a wide and a fullwidth one, ά and й precomposed, a mark on the
  // character before it and a character beyond the base fonts.
  std::vector<std::string> pieces = {
      "\t", "\xe9", "\xc3", std::string(1, '\0'), "\x01", "\x7f", "(", "\\", ")", "a", "b", " "};
  pieces.push_back("e" + utf8(0x301));
  for (unsigned long c :
       {0x3B1, 0x3C9, 0x436, 0x44F, 0x4E00, 0xFF21, 0x3AC, 0x439, 0x308, 0x1F600}) {
    pieces.push_back(utf8(c));
  }
  std::string text;
  for (size_t length = 0; length < 700; ++length) {
    for (size_t i = 0; i < length; ++i) text += pieces[(i * 7 + length) % pieces.size()];
    if (length % 61 == 17) text += "\f";
    text += "\n";
  }
  return text;
}

// Flag sets that take each path of the body lines: plain and decoded text, continued, word
// wrapped, numbered, structured, other paper, several images a sheet, short pages, narrow and
// wide tabs, a given width.
const char* const kFlagSets[] = {"",
                                 "-i4",
                                 "-C",
                                 "-N",
                                 "-C -N",
                                 "-CW",
                                 "-CW -N",
                                 "-EU",
                                 "-EU -C -N",
                                 "-EU -CW -N",
                                 "-EU -i4 -L9",
                                 "-EL -C",
                                 "-EW -N -i2",
                                 "-S",
                                 "-PA4",
                                 "-S -C -N -i4",
                                 "-L9",
                                 "-L7 -C",
                                 "-w40 -C",
                                 "-T20 -C -N",
                                 "-T3 -N",
                                 "-EU -PA4 -S -C",
                                 "-EU -S -CW -i2"};

// The reader alone and the formatting threads write the same document, for every flag set.
TEST(BodyLines, TheDocumentIsTheSameWhateverThreadsFormatIt) {
  const std::vector<std::string> texts = {byteText(), decodedText()};
  for (const std::string flags : kFlagSets) {
    const std::string alone = printWithThreads(0, flags, texts);
    EXPECT_GT(alone.size(), 800000u) << flags;  // many batches' worth
    EXPECT_TRUE(printWithThreads(3, flags, texts) == alone) << flags << ", 3 threads";
    EXPECT_TRUE(printWithThreads(-1, flags, texts) == alone) << flags << ", as many as allowed";
  }
}

const std::vector<std::string> kLevels = {"scalar", "sse2", "ssse3", "avx2"};

// The built kav writes the same document at every level of the kernels, and as the user nobody
// under `prlimit --nproc=1`, where no thread can start (root ignores that limit), at each level.
// No process can start there either, so no installed face can be cut down for the document:
// every run is given an empty fontconfig configuration, which leaves it no face at all (the
// Greek and Cyrillic letters show the body font's own glyphs, the others the mark).
TEST(BodyLines, TheDocumentIsTheSameAtEveryKernelLevelAndWithoutThreads) {
  TempDir dir;
  chmod(dir.path().c_str(), 0777);  // nobody reads the texts and writes the documents here
  dir.write("bytes.txt", byteText());
  dir.write("decoded.txt", decodedText());
  dir.write("empty.conf", "");
  const std::vector<std::string> noFaces = {"FONTCONFIG_FILE=" + dir.path() + "/empty.conf"};
  const std::string everyone = testing::kavForEveryUser();
  for (const std::string flags : kFlagSets) {
    const std::string files = " bytes.txt decoded.txt -D";
    RunResult scalar =
        runShell("KAV_KERNELS=scalar exec \"$KAV\" " + flags + files + "ref.ps", noFaces);
    ASSERT_EQ(scalar.status, 0) << flags << scalar.error;
    const std::string expected = readFile("ref.ps");
    ASSERT_GT(expected.size(), 800000u) << flags;
    testing::expectRenders("ref.ps");
    for (const std::string& level : kLevels) {
      const std::string kernels = "KAV_KERNELS=" + level + " ";
      RunResult threaded =
          runShell(kernels + "exec \"$KAV\" " + flags + files + "threaded.ps", noFaces);
      EXPECT_EQ(threaded.status, 0) << flags << ", " << level << threaded.error;
      EXPECT_EQ(threaded.error, scalar.error) << flags << ", " << level;
      EXPECT_TRUE(readFile("threaded.ps") == expected) << flags << ", " << level;
      // A sanitized build's leak check needs a thread of its own at the end, which it cannot
      // have here.
      RunResult alone =
          runShell("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " + kernels +
                       "exec " + testing::kAsNobody + "/usr/bin/prlimit --nproc=1 '" + everyone +
                       "' " + flags + files + "alone.ps",
                   noFaces);
      EXPECT_EQ(alone.status, 0) << flags << ", " << level << ", no thread" << alone.error;
      EXPECT_TRUE(readFile("alone.ps") == expected) << flags << ", " << level << ", no thread";
    }
  }
}

/// The columns that the tabs of `text` expand it to with tab stops every `interval` columns: a
/// tab gives at least one space and as many more as reach the next stop.
size_t expandedColumns(const std::string& text, size_t interval) {
  size_t column = 0;
  for (char c : text) column = c == '\t' ? (column / interval + 1) * interval : column + 1;
  return column;
}

/// The expanded text of `text` (its tabs as spaces).
std::string expanded(const std::string& text, size_t interval) {
  std::string result;
  for (char c : text) {
    if (c != '\t') {
      result += c;
      continue;
    }
    result.append((result.size() / interval + 1) * interval - result.size(), ' ');
  }
  return result;
}

/// The widths, in characters, of the body lines that the line `line` of a file (without its
/// newline) makes under -C when a body line has room for `cells` characters (worked out before
/// the test of page images below): each chunk of 499 characters, its tabs expanded to `interval`
/// columns from its own beginning, ends a body line; a body line after which the line goes on
/// holds `cells` − 1 characters, the one that ends the line at most `cells`; every body line
/// holds at least one character, and an empty line makes one empty body line.
std::vector<size_t> continuedWidths(const std::string& line, size_t interval, size_t cells) {
  const size_t goingOn = std::max<size_t>(cells - 1, 1);
  std::vector<size_t> widths;
  for (size_t at = 0; at == 0 || at < line.size(); at += 499) {
    size_t left = expandedColumns(line.substr(at, 499), interval);
    const bool lineGoesOn = at + 499 < line.size();
    while (lineGoesOn ? left > goingOn : left > cells) {
      widths.push_back(goingOn);
      left -= goingOn;
    }
    widths.push_back(left);
  }
  return widths;
}

/// A body line of a page image that `pageImagesOf` found: its text with the escapes taken out,
/// whether it carries the continuation mark (the line goes on after it), and with -N the number
/// it shows (0 on a body line that carries none).
struct BodyLine {
  std::string text;
  bool marked;
  long number;
};
using Image = std::vector<BodyLine>;

/// The page images of `document`, each with its body lines: "(text) putl", with -N
/// "(text) (number) digits putn" on the first body line of a line of the file and
/// "(text) digits NW putt" on the others, each after "CM " when it is marked.
std::vector<Image> pageImagesOf(const std::string& document) {
  std::vector<Image> images;
  for (const std::string& line : testing::splitLines(document)) {
    if (line == "GS currentpoint /PTM exch def /PLM exch def") {
      images.emplace_back();
      continue;
    }
    const bool marked = line.rfind("CM (", 0) == 0;
    if (images.empty() || (!marked && line.rfind('(', 0) != 0)) continue;
    std::string text;
    size_t i = marked ? 4 : 1;
    for (; i < line.size() && line[i] != ')'; ++i) {
      if (line[i] == '\\') ++i;
      text += line[i];
    }
    const std::string rest = line.substr(std::min(i + 1, line.size()));
    long number = 0;
    if (rest.ends_with(" putn")) {
      number = std::atol(rest.c_str() + 2);  // " (number) ..."
    } else if (!rest.ends_with(" putl") && !rest.ends_with(" NW putt")) {
      continue;
    }
    images.back().push_back({text, marked, number});
  }
  return images;
}

// Where page images begin under -C when lines continue many times. Courier is 600/1000 of the
// font size wide for every character, and the page image is PW = trunc(7.5 in × 72) = 540
// points wide (Letter, the default margins, one image, portrait), so a body line holds
// c = floor(540 / (0.6 × size)) characters, size being the body font's size as the prolog writes
// it. A line that goes on after a body line keeps the last of those cells for its arrow: that
// body line holds c − 1. A line of the file is read in chunks of 499 characters, and under -C a
// chunk that the line goes on after ends its body line there (marked), the next chunk beginning
// at column 0 for its tabs. So a chunk whose tabs expand it to E columns makes ceil(E / (c − 1))
// body lines when the line goes on after it, and otherwise 1 when E ≤ c, else
// 1 + ceil((E − c) / (c − 1)).
//
//   -L66: size = 720 / (69 × 1.01) = 10.3315;  540 / (0.6 × 10.3315) = 87.11: c = 87; 66 lines.
//   -L7:  size = 720 / (10 × 1.01) = 71.2871;  540 / (0.6 × 71.2871) = 12.63: c = 12; 7 lines.
//   -L1:  size = 720 / (4 × 1.01) = 178.218;   540 / (0.6 × 178.218) = 5.05:  c = 5;  1 line.
//   -W40: L = 40 × 66 / 80 × 13/18 × 10/7.5 = 31.78 line slots, size = 720 / (31.78 × 1.01)
//         = 22.433;  540 / (0.6 × 22.433) = 40.12: c = 40; trunc(31.78) − 3 header lines = 28.
//   -N -W40: 46 cells counted, L = 36.54, size = 720 / (36.54 × 1.01) = 19.507;
//         540 / (0.6 × 19.507) = 46.14: 46 − 6 = 40 for the text; trunc(36.54) − 3 = 33 lines.
TEST(BodyLines, PageImagesBeginWhereLinesThatContinueFillThem) {
  // Tab-heavy lines at -T99: 40 tabs and a word (3,963 columns), tabs between letters, 600 tabs
  // (chunks of 499 and 101 tabs: 49,401 and 9,999 columns), parentheses and backslashes between
  // tabs across the 499-character break, and an empty line.
  std::vector<std::string> tabLines = {std::string(40, '\t') + "end", "ab\tc\t\td",
                                       std::string(600, '\t'), ""};
  std::string pattern;
  for (int i = 0; i < 120; ++i) pattern += "x(\\)\t";
  tabLines.push_back(pattern);
  // Lines of 10,000 characters (20 chunks of 499 and one of 20), short lines between them, and
  // one of 2,345 (4 chunks of 499 and one of 349).
  std::vector<std::string> longLines;
  for (int i = 0; i < 3; ++i) {
    std::string line;
    for (size_t j = 0; j < 10000; ++j) line += "abc(d)\\e fgh"[(j + i) % 12];
    longLines.push_back(line);
    longLines.push_back("short " + std::to_string(i));
  }
  longLines.push_back(longLines[0].substr(0, 2345));
  struct Case {
    std::string flags;
    const std::vector<std::string>* lines;
    size_t tabInterval;
    size_t cells;    // characters on a body line after which the line ends
    size_t perPage;  // body lines of a page image
  } cases[] = {
      {"-C -T99 -L1", &tabLines, 99, 5, 1},
      {"-C -T99 -L7", &tabLines, 99, 12, 7},
      {"-C -T99 -L66", &tabLines, 99, 87, 66},
      {"-C -T99 -W40", &tabLines, 99, 40, 28},
      {"-C -L1", &longLines, 8, 5, 1},
      {"-C -L7", &longLines, 8, 12, 7},
      {"-C -L66", &longLines, 8, 87, 66},
      {"-C -W40", &longLines, 8, 40, 28},
      // With -N the number column takes 6 of the cells on every body line (the number on the
      // first, nothing under it on the others); -W counts the text only, so the font is chosen
      // for 46 cells. With -L1 less than one cell is left: a body line carries one character.
      {"-C -N -T99 -L7", &tabLines, 99, 12 - 6, 7},
      {"-C -N -L66", &longLines, 8, 87 - 6, 66},
      {"-C -N -L1", &longLines, 8, 1, 1},
      {"-C -N -W40", &longLines, 8, 40, 33},
  };
  for (const Case& c : cases) {
    std::string text;
    std::vector<size_t> expectedCounts;  // body lines of each line of the file
    std::vector<size_t> expectedWidths;  // characters of each body line
    std::vector<std::string> expectedTexts;
    for (const std::string& line : *c.lines) {
      text += line + "\n";
      std::vector<size_t> widths = continuedWidths(line, c.tabInterval, c.cells);
      expectedCounts.push_back(widths.size());
      expectedWidths.insert(expectedWidths.end(), widths.begin(), widths.end());
      std::string shown;
      for (size_t at = 0; at == 0 || at < line.size(); at += 499) {
        shown += expanded(line.substr(at, 499), c.tabInterval);
      }
      expectedTexts.push_back(shown);
    }
    size_t total = 0;
    std::vector<long> expectedNumbers;  // with -N each line's number on its first body line
    const bool numbered = c.flags.find("-N") != std::string::npos;
    for (size_t i = 0; i < expectedCounts.size(); ++i) {
      total += expectedCounts[i];
      expectedNumbers.push_back(numbered ? static_cast<long>(i + 1) : 0);
      expectedNumbers.insert(expectedNumbers.end(), expectedCounts[i] - 1, 0);
    }
    for (int threads : {0, -1}) {
      SCOPED_TRACE(c.flags + (threads == 0 ? ", the reader alone" : ", with threads"));
      std::vector<Image> images = pageImagesOf(printWithThreads(threads, c.flags, {text}));
      ASSERT_EQ(images.size(), (total + c.perPage - 1) / c.perPage);
      for (size_t i = 0; i < images.size(); ++i) {
        ASSERT_EQ(images[i].size(), std::min(c.perPage, total - i * c.perPage)) << "image " << i;
      }
      // The body lines in order, cut into the lines of the file at each one without the mark.
      std::vector<size_t> counts;
      std::vector<std::string> texts;
      std::vector<long> numbers;  // of each body line
      std::vector<size_t> widths;
      bool open = false;
      for (const Image& image : images) {
        for (const BodyLine& body : image) {
          if (!open) {
            counts.push_back(0);
            texts.emplace_back();
          }
          numbers.push_back(body.number);
          widths.push_back(body.text.size());
          ++counts.back();
          texts.back() += body.text;
          open = body.marked;
        }
      }
      EXPECT_FALSE(open);
      EXPECT_EQ(counts, expectedCounts);
      EXPECT_EQ(numbers, expectedNumbers);
      EXPECT_EQ(widths, expectedWidths);
      EXPECT_TRUE(texts == expectedTexts);
    }
  }
}

/// How often `line` stands as a line of its own in the file `path` (LF or CR LF line ends),
/// read a line at a time: the document may be far larger than the memory a test should take.
size_t linesEqualTo(const std::string& path, const std::string& line) {
  std::ifstream in(path, std::ios::binary);
  size_t count = 0;
  for (std::string read; std::getline(in, read);) {
    if (!read.empty() && read.back() == '\r') read.pop_back();
    if (read == line) ++count;
  }
  return count;
}

// Input that takes the body lines to their bounds: each run ends with status 0 and a whole
// document, within a timeout that only a hang reaches and, in the plain build, within 4 MB of
// memory (the resident set of the run at its largest). The page images are counted as the
// layout gives them (see the test above for the characters a body line holds); the documents
// that Ghostscript can take in a few seconds are rendered.
TEST(BadInput, LinesOfMillionsOfCharactersMillionsOfLinesAndWideTabsStayWithinFourMegabytes) {
  TempDir dir;
  std::string mixed;
  for (size_t i = 0; mixed.size() < 10000000; ++i) mixed += "a(b)\\c de"[i % 9];
  dir.write("long.txt", std::string(10000000, 'x') + "\n" + mixed.substr(0, 10000000) + "\n");
  dir.write("empty.txt", std::string(2000000, '\n'));
  const std::vector<std::string> tabLines = {"\t", "\t\t\t", std::string(600, '\t'), ""};
  std::string tabs;
  for (const std::string& line : tabLines) tabs += line + "\n";
  dir.write("tabs.txt", tabs);
  const std::string small = "abc(\\)\tx\n" + std::string(1200, 'w') + "\n\n";
  dir.write("small.txt", small);

  auto continued = [](const std::vector<std::string>& lines, size_t interval, size_t cells) {
    size_t total = 0;
    for (const std::string& line : lines) total += continuedWidths(line, interval, cells).size();
    return total;
  };
  struct Row {
    std::string flags;
    size_t images;  // page images the document holds
    bool render;
  } rows[] = {
      // Two lines of 10,000,000 characters with numbers: the number column of five digits and a
      // blank leaves 87.11 - 6 = 81.11 cells for text, so 81, and 80 on a line that goes on:
      // each line is 20,040 chunks of 499 characters, of ceil(499 / 80) = 7 body lines each, and
      // one of 40 that fits on one; 2 × 140,281 body lines, 66 to a page image.
      {"-C -N long.txt", (2 * (20040 * 7 + 1) + 65) / 66, true},
      // -W and -L clear each other: the later holds. -L1 gives 5 cells (see above), one body
      // line to a page image.
      {"-C -W1 -L1 small.txt", continued({"abc(\\)\tx", std::string(1200, 'w'), ""}, 8, 5), true},
      // -W1: L = 66 / 80 × 13/18 × 10/7.5 = 0.794 line slots, so the page length is 0 and
      // every body line begins a page image of its own after the file's first, which holds only
      // its header; size = 720 / (0.794 × 1.01) = 897.321 and 540 / (0.6 × 897.321) = 1.003:
      // one character to a body line (9 columns, 1,200 and one empty line).
      {"-C -L1 -W1 small.txt", 1 + 9 + 1200 + 1, true},
      // One empty body line to a page image.
      {"-L1 empty.txt", 2000000, false},
      // A body line of each line, and two of the 600 tabs (499 and 101): 5, on one page image.
      {"-T32767 tabs.txt", 1, true},
      {"-T32767 -C tabs.txt", (continued(tabLines, 32767, 87) + 65) / 66, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    RunResult run = runShell(std::string("exec '") + KAV_PEAK_MEMORY +
                             "' peak.txt /usr/bin/timeout 120 \"$KAV\" " + row.flags + " -Dout.ps");
    EXPECT_EQ(run.status, 0) << run.error;
    const long peakKilobytes = std::atol(readFile("peak.txt").c_str());
    std::cerr << row.flags << ": peak resident set " << peakKilobytes << " KB\n";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers' own memory comes on top in their builds.
    EXPECT_GT(peakKilobytes, 0);
    EXPECT_LT(peakKilobytes, 4096) << "peak resident set";
#endif
    EXPECT_EQ(linesEqualTo("out.ps", "GS currentpoint /PTM exch def /PLM exch def"), row.images);
    EXPECT_EQ(linesEqualTo("out.ps", "showpage"), row.images) << "a sheet to each page image";
    if (row.render) testing::expectRenders("out.ps");
    std::remove("out.ps");
  }
}

}  // namespace
}  // namespace kav
