// The text line pipeline: chunks, form feeds, tabs, escaping, MS-DOS text and page breaks.

#include "postscript/text_lines.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace kav {
namespace {

using testing::printToMemory;
using Pages = std::vector<std::vector<std::string>>;

/// The body lines of each page image that printing `text` with `flags` gives.
Pages bodies(const std::string& text, const std::string& flags = "") {
  Pages result;
  for (const testing::PageImage& image : testing::pageImages(printToMemory(flags, {text}))) {
    result.push_back(image.body);
  }
  return result;
}

TEST(PrintFile, FormFeeds) {
  struct Case {
    std::string input;
    Pages pages;
  } cases[] = {
      {"abc\fdef\n", {{"abc"}, {"def"}}},
      {"abc\n\fdef\n", {{"abc"}, {"def"}}},
      {"abc\n\f\n", {{"abc"}, {""}}},
      {"abc\f\n", {{"abc"}, {""}}},
      {"a\f\fb\n", {{"a"}, {""}, {"b"}}},
      {"\fabc\n", {{}, {"abc"}}},
      {"abc\n\f", {{"abc"}}},
      {"abc\f", {{"abc"}}},
      {"abc\n\f\n", {{"abc"}, {""}}},
      // The chunk ends with the first form feed and the next begins with the second.
      {std::string(498, 'x') + "\f\fb\n", {{std::string(498, 'x')}, {""}, {"b"}}},
      {std::string(497, 'x') + "\f\fb\n", {{std::string(497, 'x')}, {""}, {"b"}}},
      // A form feed splits a line: the text behind it starts at column 0.
      {"ab\f\tc\n", {{"ab"}, {"        c"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bodies(c.input), c.pages) << testing::splitLines(c.input)[0].substr(0, 20);
  }
}

TEST(PrintFile, ChunksAndMsDosText) {
  struct Case {
    std::string name;
    std::string input;
    Pages pages;
  } cases[] = {
      {"empty file", "", {{}}},
      {"no final newline", "a\nb", {{"a", "b"}}},
      {"500 letters", std::string(500, 'x') + "\n", {{std::string(499, 'x'), "x"}}},
      {"998 letters",
       std::string(998, 'y') + "\n",
       {{std::string(499, 'y'), std::string(499, 'y'), ""}}},
      {"empty lines", "\n\n", {{"", ""}}},
      {"carriage returns", "a\r\nb\rc\r\n", {{"a", "bc"}}},
      {"Ctrl-Z ends the file",
       "a\nb\x1A"
       "c\nd\n",
       {{"a", "b"}}},
      {"NUL ends the chunk", std::string("ab\0cd\nef\n", 9), {{"ab", "ef"}}},
      {"NUL at a line's start", std::string("\0x\ny\n", 5), {{"", "y"}}},
      {"control bytes pass", "\x01\x7f\xff\x80\n", {{"\x01\x7f\xff\x80"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(bodies(c.input), c.pages) << c.name;
}

TEST(PrintFile, ACtrlZEndsDecodedTextOnlyAsTheLastByte) {
  // Without -E the first Ctrl-Z ends the file; decoded text shows any other as ^Z. The lines
  // before it are enough to fill batches of lines, so that every way a line is written meets it.
  std::vector<std::string> many;
  std::string before;
  for (int i = 0; i < 3000; ++i) {
    many.push_back("line " + std::to_string(i));
    before += many.back() + "\n";
  }
  auto around = [&many](const std::vector<std::string>& lines, bool after) {
    std::vector<std::string> all = many;
    all.insert(all.end(), lines.begin(), lines.end());
    if (after) all.insert(all.end(), many.begin(), many.end());
    return all;
  };
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> bytes;    // the body lines without -E
    std::vector<std::string> decoded;  // with -EU, -EL and -EW
  } cases[] = {
      {"inside a line",
       "a\x1A"
       "b\nc\n",
       {"a"},
       {"a^Zb", "c"}},
      {"at a line's start",
       "a\n\x1A"
       "b\n",
       {"a"},
       {"a", "^Zb"}},
      {"the last byte", "a\nb\x1A", {"a", "b"}, {"a", "b"}},
      {"after the last newline", "a\n\x1A", {"a"}, {"a"}},
      {"two at the end", "a\n\x1A\x1A", {"a"}, {"a", "^Z"}},
      {"after many lines",
       before +
           "a\x1A"
           "b\n" +
           before,
       around({"a"}, false), around({"a^Zb"}, true)},
      {"ending many lines", before + "\x1A", many, many},
      {"in a long line",
       std::string(600, 'x') + "\x1A"
                               "y\n",
       {std::string(499, 'x'), std::string(101, 'x')},
       {std::string(499, 'x'), std::string(101, 'x') + "^Zy"}},
  };
  for (const Case& c : cases) {
    for (const char* layout : {"", "-C -W600"}) {
      for (const char* encoding : {"", "-EN", "-EU", "-EL", "-EW"}) {
        bool decoded = std::string(encoding).size() == 3 && encoding[2] != 'N';
        std::string flags = std::string(layout) + " " + encoding;
        std::vector<std::string> lines;  // the texts of the body lines, marked or not
        for (std::string line : testing::splitLines(printToMemory(flags, {c.input}))) {
          if (line.starts_with("CM ")) line.erase(0, 3);
          if (line.starts_with("(") && line.ends_with(") putl")) {
            lines.push_back(line.substr(1, line.size() - 7));
          }
        }
        EXPECT_EQ(lines, decoded ? c.decoded : c.bytes) << c.name << " " << flags;
      }
    }
  }
}

TEST(PrintFile, TabsAndEscaping) {
  struct Case {
    std::string flags;
    std::string input;
    std::string line;
  } cases[] = {
      {"", "a\tb\n", "a       b"},
      {"", "\tb\n", "        b"},
      {"", "abcdefg\tb\n", "abcdefg b"},
      {"", "abcdefgh\tb\n", "abcdefgh        b"},
      {"-T1", "\ta\t\tb\n", " a  b"},
      {"-T3", "(\t)\n", "\\(  \\)"},  // stops are counted before escaping
      {"-T16", "ab\tc\t\n", "ab" + std::string(14, ' ') + "c" + std::string(15, ' ')},
      {"-T17", "ab\tc\t\n", "ab" + std::string(15, ' ') + "c" + std::string(16, ' ')},
      {"-T17", "\t\t(\n", std::string(34, ' ') + "\\("},
      {"-T40", std::string(30, 'x') + "\t" + std::string(20, 'y') + "\n",
       std::string(30, 'x') + std::string(10, ' ') + std::string(20, 'y')},
      {"", "f(x) = a\\b\n", "f\\(x\\) = a\\\\b"},
      // Tabs at the start of a line, up to 32 columns and beyond; escapes and tabs on both
      // sides of a 16-character boundary.
      {"", "\t\t\t\t(\n", std::string(32, ' ') + "\\("},
      {"", "\t\t\t\t\tx\n", std::string(40, ' ') + "x"},
      {"-T3", "\t\tabcdefghijklmn(\t)\n", "      abcdefghijklmn\\(   \\)"},
      {"", "0123456789abcde(f)\\g\n", "0123456789abcde\\(f\\)\\\\g"},
      {"", std::string(31, 'x') + "()y\n", std::string(31, 'x') + "\\(\\)y"},
      {"", std::string(200, '(') + "\n",
       [] {
         std::string escaped;
         for (int i = 0; i < 200; ++i) escaped += "\\(";
         return escaped;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(bodies(c.input, c.flags), (Pages{{c.line}})) << c.input;
}

TEST(PrintFile, LongExpansionsAreHeldWhole) {
  std::string tabs(499, '\t');
  Pages pages = bodies(tabs + "\n", "-T32767");
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 2u);  // 499 tabs fill the chunk; the newline follows on its own
  EXPECT_EQ(pages[0][0].size(), 499u * 32767u);
  EXPECT_EQ(pages[0][0].find_first_not_of(' '), std::string::npos);
}

TEST(PrintFile, PageBreaks) {
  std::string lines;
  for (int i = 1; i <= 130; ++i) lines += std::to_string(i) + "\n";
  auto sizes = [](const Pages& pages) {
    std::vector<size_t> counts;
    for (const auto& page : pages) counts.push_back(page.size());
    return counts;
  };
  using Sizes = std::vector<size_t>;
  EXPECT_EQ(sizes(bodies(lines)), (Sizes{66, 64}));
  EXPECT_EQ(sizes(bodies(lines, "-H-")), (Sizes{66, 64}));
  EXPECT_EQ(sizes(bodies(lines, "-W80")), (Sizes{60, 60, 10}));  // 63 slots, 3 for the header
  EXPECT_EQ(sizes(bodies(lines, "-W80 -H-")), (Sizes{63, 63, 4}));
  EXPECT_EQ(sizes(bodies(lines, "-L60")), (Sizes{60, 60, 10}));
  // A form feed when the page image is full begins one new page image, not two.
  EXPECT_EQ(sizes(bodies("1\n2\n\f3\n", "-L2")), (Sizes{2, 1}));
  // No room for a body line: the first image keeps only its header, every line takes its own.
  EXPECT_EQ(sizes(bodies("a\nb\nc\n", "-W1")), (Sizes{0, 1, 1, 1}));
  EXPECT_EQ(sizes(bodies("a\nb\n", "-L1 -H- -W1")), (Sizes{0, 1, 1}));
}

// Text of some hundred kilobytes, so that many batches of lines are formatted apart: lines of
// every length around the 499-character chunk, tabs, escapes, NULs, form feeds, carriage
// returns, UTF-8 letters and bytes that are no UTF-8, in an order drawn from `seed`.
std::string batchedText(unsigned seed) {
  const std::string pieces[] = {"int f(int x) { return x; }\n",
                                "\tindented\t(a) \\ b\n",
                                "\n",
                                std::string(498, 'a') + "\n",
                                std::string(499, 'b') + "\n",
                                std::string(1200, 'c') + "\n",
                                std::string("nul\0here\n", 9),
                                "page\fbreak\n",
                                "crlf\r\n",
                                "Caf\xC3\xA9 na\xC3\xAFve \xCE\xB1\xCE\xB2 \xD0\x96\n",
                                "bad \xC3 \xFF\x80 bytes\n",
                                std::string(300, '\t') + "\n"};
  std::string text;
  unsigned state = seed;
  while (text.size() < 300000) {
    state = state * 1103515245 + 12345;
    // The NUL and the form feed (pieces 6 and 7), after which the lines read so far are written
    // before the next are taken, come fifty times less often than the other pieces, so that
    // batches fill.
    unsigned pick = (state >> 16) % 3000;
    if (pick >= 60) pick = pick % 60 == 6 || pick % 60 == 7 ? pick % 2 : pick % 60;
    text += pieces[pick < std::size(pieces) ? pick : pick % 2];
  }
  return text;
}

// The document is the same whether the reader formats every body line itself or threads of
// their own format batches of them.
TEST(PrintFile, TheDocumentIsTheSameWhateverThreadsFormatIt) {
  // Lines of tabs and parentheses expand many times over: a batch's text fills before its
  // lines end, and the rest is formatted where the batch is written.
  std::string expanding;
  while (expanding.size() < 200000)
    expanding += std::string(100, '\t') + "\n" + std::string(400, '(') + "\n";
  const std::vector<std::string> texts = {batchedText(1), expanding,
                                          batchedText(2) + "no newline at the end"};
  for (const char* flags : {"", "-i4", "-EU", "-EL -i2", "-EW -S -i4", "-T3 -H-", "-T16", "-L7",
                            "-L8", "-L9 -EU", "-W1", "-EU -T20 -S -PA4"}) {
    std::string alone = printToMemory(flags, texts, PrintEnvironment{.formattingThreads = 0});
    std::string threaded = printToMemory(flags, texts, PrintEnvironment{.formattingThreads = 3});
    EXPECT_GT(alone.size(), 600000u) << flags;
    EXPECT_TRUE(alone == threaded) << flags;
  }
}

// Lines that expand to far more text than they take (tabs, a page image for every few lines,
// glyph names) are formatted partly where their batch is written, or straight into the
// document: every line still comes once, in its place, on its page.
TEST(PrintFile, LinesThatExpandMuchKeepTheirPlaces) {
  std::string tabs;
  for (int i = 0; i < 700; ++i) {
    tabs += (i % 3 == 0 ? "" : std::string(300, '\t')) + std::to_string(i) + "\n";
  }
  struct Stops {
    int interval;
    size_t spaces;  // of 300 tabs
  };
  for (int threads : {0, 3}) {
    for (Stops stops : {Stops{16, 4800}, Stops{40, 12000}}) {
      for (size_t perPage : {9, 7, 1}) {
        std::vector<testing::PageImage> images = testing::pageImages(printToMemory(
            "-T" + std::to_string(stops.interval) + " -H- -L" + std::to_string(perPage), {tabs},
            PrintEnvironment{.formattingThreads = threads}));
        ASSERT_EQ(images.size(), (700 + perPage - 1) / perPage) << perPage;
        size_t n = 0;
        for (const testing::PageImage& image : images) {
          ASSERT_EQ(image.body.size(), std::min<size_t>(perPage, 700 - n)) << perPage << " " << n;
          for (const std::string& body : image.body) {
            EXPECT_EQ(body, (n % 3 == 0 ? "" : std::string(stops.spaces, ' ')) + std::to_string(n))
                << perPage;
            ++n;
          }
        }
      }
    }
    // 100 letters Zhe and a number: the numbers come in order, each once.
    std::string cyrillic;
    for (int i = 0; i < 3000; ++i) {
      for (int j = 0; j < 100; ++j) cyrillic += "\xD0\x96";
      cyrillic += std::to_string(i) + "\n";
    }
    for (const char* flags : {"-EU -L9", "-EU -L5"}) {
      std::string document =
          printToMemory(flags, {cyrillic}, PrintEnvironment{.formattingThreads = threads});
      size_t n = 0;
      for (const std::string& line :
           testing::splitLines(testing::withoutCarriageReturns(document))) {
        size_t end = line.rfind(")] putgl");
        if (end == std::string::npos) continue;
        size_t begin = line.rfind('(', end) + 1;
        EXPECT_EQ(line.substr(begin, end - begin), std::to_string(n)) << flags;
        ++n;
      }
      EXPECT_EQ(n, 3000u) << flags;
    }
  }
}

}  // namespace
}  // namespace kav
