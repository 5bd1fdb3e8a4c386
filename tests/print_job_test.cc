// The print job and the header's date and page count: what a spooler is handed (through a fake
// lp that records its arguments), the page device requests of the document (recorded by a
// prelude in Ghostscript) and how both sides of a sheet read, "Page n of m" and the date as
// Ghostscript's txtwrite device reads them off the sheets, and the refusals of bad arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace kav {
namespace {

using testing::runKav;
using testing::RunResult;
using testing::runShell;
using testing::TempDir;

/// A directory that holds a fake `lp` (or `lpr`): it records its arguments, one after the other
/// each ended by a NUL, in `argv`, the document it reads in `document`, and exits with the
/// status in FAKE_LP_STATUS (0 when unset).
struct FakeSpooler {
  explicit FakeSpooler(const TempDir& dir, const char* program = "lp")
      : bin(dir.path() + "/bin"), path("PATH=" + bin) {
    std::string script = "#!/bin/sh\n";
    script += ": >'" + bin + "/argv'\n";
    script += "for a in \"$@\"; do printf '%s\\0' \"$a\" >>'" + bin + "/argv'; done\n";
    script += "/bin/cat >'" + bin + "/document'\n";
    script += "exit ${FAKE_LP_STATUS:-0}\n";
    dir.write(std::string("bin/") + program, script);
    testing::runCommand({"chmod", "755", bin + "/" + program});
  }
  /// The arguments of the last run, or one element "(not run)".
  std::vector<std::string> arguments() const {
    std::string bytes = testing::readFile(bin + "/argv");
    if (testing::readFile(bin + "/document").empty() && bytes.empty()) return {"(not run)"};
    std::vector<std::string> list;
    size_t from = 0;
    for (size_t nul; (nul = bytes.find('\0', from)) != std::string::npos; from = nul + 1) {
      list.push_back(bytes.substr(from, nul - from));
    }
    return list;
  }
  void forget() const { testing::runCommand({"rm", "-f", bin + "/argv", bin + "/document"}); }
  std::string bin;
  std::string path;
};

std::string joined(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& item : list) text += "[" + item + "]";
  return text;
}

TEST(PrintJob, TheSpoolerGetsExactlyTheArgumentsAsked) {
  TempDir dir;
  dir.write("a.txt", "text\n");
  FakeSpooler lp(dir);
  const std::string longName(10000, 'q');
  std::vector<std::string> hundred;
  std::vector<std::string> hundredExpected = {"-s"};
  for (int i = 0; i < 100; ++i) {
    hundred.push_back("-JOk" + std::to_string(i) + "=v");
    hundredExpected.push_back("-o");
    hundredExpected.push_back("k" + std::to_string(i) + "=v");
  }
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Without a flag of the job, lp is run as it always was.
      {{}, {"-s"}},
      {{"-JQlaser"}, {"-s", "-dlaser"}},
      {{"-jqlaser"}, {"-s", "-dlaser"}},
      {{"-JC2"}, {"-s", "-n", "2"}},
      {{"-JC999"}, {"-s", "-n", "999"}},
      {{"-JC007"}, {"-s", "-n", "7"}},
      {{"-JD"}, {"-s", "-o", "sides=two-sided-long-edge"}},
      {{"-JT"}, {"-s", "-o", "sides=two-sided-short-edge"}},
      {{"-JS"}, {"-s", "-o", "sides=one-sided"}},
      {{"-OL", "-JD"}, {"-s", "-o", "sides=two-sided-long-edge"}},
      {{"-JOpage-ranges=2-3"}, {"-s", "-o", "page-ranges=2-3"}},
      {{"-JOmedia=A4", "-JOfit-to-page=true"}, {"-s", "-o", "media=A4", "-o", "fit-to-page=true"}},
      {{"-JQa", "-JC3", "-JT", "-JOmedia=A4"},
       {"-s", "-da", "-n", "3", "-o", "sides=two-sided-short-edge", "-o", "media=A4"}},
      // A later flag overrides an earlier one; an empty name is the default queue again.
      {{"-JQa", "-JQb", "-JD", "-JS", "-JC2", "-JC5"},
       {"-s", "-db", "-n", "5", "-o", "sides=one-sided"}},
      {{"-JQa", "-JQ"}, {"-s"}},
      {{"-JQa -JC2"}, {"-s", "-da", "-n", "2"}},
      // Names with blanks, quotes, a semicolon or a leading "-" arrive as one argument, the
      // name in the argument of -d, so that none is read as an option.
      {{"-JQ\"my queue\""}, {"-s", "-dmy queue"}},
      {{"-JQ\"a;rm -rf x\""}, {"-s", "-da;rm -rf x"}},
      {{"-JQ-n99"}, {"-s", "-d-n99"}},
      {{"-JQ\"-o sides=one-sided\""}, {"-s", "-d-o sides=one-sided"}},
      {{"-JQit's"}, {"-s", "-dit's"}},
      {{"-JQ" + longName}, {"-s", "-d" + longName}},
      {hundred, hundredExpected},
  };
  for (const Case& c : cases) {
    lp.forget();
    std::vector<std::string> arguments = c.flags;
    arguments.push_back("a.txt");
    RunResult run = runKav(arguments, {lp.path});
    EXPECT_EQ(run.status, 0) << joined(c.flags) << run.error;
    EXPECT_EQ(joined(lp.arguments()), joined(c.expected)) << joined(c.flags);
  }

  // The copies go to the spooler only: the document does not ask for them again.
  lp.forget();
  ASSERT_EQ(runKav({"-JC2", "-JD", "a.txt"}, {lp.path}).status, 0);
  std::string document = testing::readFile(lp.bin + "/document");
  EXPECT_EQ(document.find("NumCopies"), std::string::npos);
  EXPECT_NE(document.find("/Duplex true"), std::string::npos);

  // With -D naming the output, no spooler runs; the summary still shows the queue.
  lp.forget();
  RunResult run = runKav({"-Dout.ps", "-JQlaser", "-?", "a.txt"}, {lp.path});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(joined(lp.arguments()), "[(not run)]");
  EXPECT_TRUE(dir.exists("out.ps"));
  EXPECT_NE(run.output.find("\tJ\tPrint queue              = laser\n"), std::string::npos);

  // A queue that the spooler refuses fails as any refusal does.
  lp.forget();
  run = runKav({"-JQnosuch", "a.txt"}, {lp.path, "FAKE_LP_STATUS=1"});
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.error.find("Output PRN could not be written: lp exited with status 1\n"),
            std::string::npos)
      << run.error;
}

TEST(PrintJob, LprTakesTheQueueAndCopiesInItsOwnOptions) {
  TempDir dir;
  dir.write("a.txt", "text\n");
  FakeSpooler lpr(dir, "lpr");
  RunResult run = runKav({"-JQ\"-my queue\"", "-JC4", "-JT", "-JOmedia=A4", "a.txt"}, {lpr.path});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(joined(lpr.arguments()),
            "[-P-my queue][-#][4][-o][sides=two-sided-short-edge][-o][media=A4]");
  lpr.forget();
  ASSERT_EQ(runKav({"a.txt"}, {lpr.path}).status, 0);
  EXPECT_EQ(joined(lpr.arguments()), "");
}

TEST(PrintJob, BadArgumentsAreRefusedWithNothingWritten) {
  TempDir dir;
  dir.write("a.txt", "text\n");
  FakeSpooler lp(dir);
  struct Case {
    std::string flag;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"-J", "\aIllegal -J option () - Must be Q, C, D, T, S or O\n"},
      {"-JX", "\aIllegal -J option (X) - Must be Q, C, D, T, S or O\n"},
      {"-Jduplex", "\aIllegal -J option (duplex) - Must be Q, C, D, T, S or O\n"},
      {"-JDx", "\aIllegal -J option (Dx) - Must be Q, C, D, T, S or O\n"},
      {"-JS-", "\aIllegal -J option (S-) - Must be Q, C, D, T, S or O\n"},
      {"-JC", "\aIllegal -JC option () - Must be 1 to 999\n"},
      {"-JC0", "\aIllegal -JC option (0) - Must be 1 to 999\n"},
      {"-JC-1", "\aIllegal -JC option (-1) - Must be 1 to 999\n"},
      {"-JC1000", "\aIllegal -JC option (1000) - Must be 1 to 999\n"},
      {"-JC1e9", "\aIllegal -JC option (1e9) - Must be 1 to 999\n"},
      {"-JC99999999999999999999",
       "\aIllegal -JC option (99999999999999999999) - Must be 1 to 999\n"},
      {"-JC+2", "\aIllegal -JC option (+2) - Must be 1 to 999\n"},
      {"-JC2x", "\aIllegal -JC option (2x) - Must be 1 to 999\n"},
      {"-JO", "\aIllegal -JO option () - Must be key=value\n"},
      {"-JOmedia", "\aIllegal -JO option (media) - Must be key=value\n"},
      {"-JO=A4", "\aIllegal -JO option (=A4) - Must be key=value\n"},
      {"-JOmedia=", "\aIllegal -JO option (media=) - Must be key=value\n"},
      {"-JO-o=x", "\aIllegal -JO option (-o=x) - Must be key=value\n"},
      {"-JO\"media=A 4\"", "\aIllegal -JO option (\"media=A 4\") - Must be key=value\n"},
      {"-JO\"media=A4\nsides=one-sided\"",
       "\aIllegal -JO option (\"media=A4^Jsides=one-sided\") - Must be key=value\n"},
      {"-JOmedia=A4\x7f", "\aIllegal -JO option (media=A4^?) - Must be key=value\n"},
      {"-HX", "\aInvalid -h option (X)\n"},
  };
  for (const Case& c : cases) {
    for (bool inKavDef : {false, true}) {
      lp.forget();
      testing::runCommand({"rm", "-f", dir.path() + "/out.ps"});
      RunResult run = inKavDef ? runKav({"-Dout.ps", "a.txt"}, {lp.path, "KAV_DEF=" + c.flag})
                               : runKav({"-Dout.ps", c.flag, "a.txt"}, {lp.path});
      EXPECT_EQ(run.status, 1) << c.flag;
      EXPECT_EQ(run.error, c.message) << c.flag;
      EXPECT_EQ(run.output, "") << c.flag;
      EXPECT_FALSE(dir.exists("out.ps")) << c.flag;
      EXPECT_EQ(joined(lp.arguments()), "[(not run)]") << c.flag;
    }
  }
}

TEST(PrintJob, SummaryShowsEachJobAndHeaderLineInOrder) {
  TempDir dir;
  dir.write("a.txt", "text\n");
  RunResult plain = runKav({"-Dout.ps", "-?", "a.txt"});
  RunResult run = runKav({"-Dout.ps", "-?", "-HM", "-HD", "-JOmedia=A4", "-JT", "-JC12",
                          "-JQ\"my queue\"", "-JOpage-ranges=1", "-S", "a.txt"});
  ASSERT_EQ(run.status, 0) << run.error;
  const std::string closing =
      "----------------------------------------------------------------------\n";
  std::string expected = plain.output;
  expected.insert(expected.rfind(closing),
                  "\tS\tStructured (DSC)         = T\n"
                  "\tJ\tPrint queue              = my queue\n"
                  "\tJ\tCopies                   = 12\n"
                  "\tJ\tSides                    = two-sided short edge\n"
                  "\tJ\tSpooler option           = media=A4\n"
                  "\tJ\tSpooler option           = page-ranges=1\n"
                  "\tH\tHeader date              = T\n"
                  "\tH\tHeader page count        = T\n");
  EXPECT_EQ(run.output, expected);
  for (const auto& [flag, line] : std::vector<std::pair<std::string, std::string>>{
           {"-JD", "\tJ\tSides                    = two-sided long edge\n"},
           {"-JS", "\tJ\tSides                    = one-sided\n"}}) {
    std::string output = runKav({"-Dout.ps", "-?", flag, "a.txt"}).output;
    EXPECT_NE(output.find(line), std::string::npos) << flag;
  }
  // Toggled twice, the header flags are at their defaults again: the summary is as before.
  EXPECT_EQ(runKav({"-Dout.ps", "-?", "-HD", "-HM", "-HD", "-HM", "a.txt"}).output, plain.output);
}

/// Records every page device request of a document: "request Duplex true Tumble false ..." on
/// the standard output, one line each, for the keys that tell the sides and the copies.
const char* const kRecordRequests =
    "/setpagedevice { (request) print dup { exch dup /Duplex eq 1 index /Tumble eq or 1 index "
    "/NumCopies eq or { ( ) print =print ( ) print =print } { pop pop } ifelse } forall "
    "() = setpagedevice } bind def";

std::vector<std::string> requestsOf(const std::string& path) {
  RunResult render = testing::renderWithGhostscript(path, kRecordRequests);
  EXPECT_EQ(render.status, 0) << render.output << render.error;
  std::vector<std::string> requests;
  for (const std::string& line : testing::splitLines(render.output)) {
    if (line.rfind("request", 0) == 0) requests.push_back(line);
  }
  return requests;
}

TEST(PrintJob, TheDocumentAsksForTheSidesAndCopies) {
  if (!testing::haveProgram("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  TempDir dir;
  dir.write("a.txt", "page one\fpage two\n");
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> requests;
  };
  // A turned sheet is fed as a portrait one: its long edges are the reader's top and bottom,
  // and the same /Tumble binds them.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"-JD"}, {"request Duplex true Tumble false"}},
      {{"-JT"}, {"request Duplex true Tumble true"}},
      {{"-JS"}, {"request Duplex false Tumble false"}},
      {{"-OL", "-JD"}, {"request Duplex true Tumble false"}},
      {{"-OL", "-JT"}, {"request Duplex true Tumble true"}},
      {{"-OL", "-I2", "-JD", "-S"}, {"request Duplex true Tumble false"}},
      {{"-JC3"}, {"request NumCopies 3"}},
      {{"-JD", "-JC2", "-PA4", "-S"},
       {"request", "request Duplex true Tumble false", "request NumCopies 2"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.flags;
    arguments.insert(arguments.begin(), "-Dout.ps");
    arguments.push_back("a.txt");
    ASSERT_EQ(runKav(arguments).status, 0) << joined(c.flags);
    // The paper's request shows as a request without these keys.
    std::vector<std::string> asked = requestsOf(dir.path() + "/out.ps");
    EXPECT_EQ(joined(asked), joined(c.requests)) << joined(c.flags);
    testing::expectRenders(dir.path() + "/out.ps");
  }
  // The document on the standard output asks for the copies too.
  RunResult run = runKav({"-D", "-JC4", "a.txt"});
  EXPECT_NE(run.output.find("/NumCopies 4 put setpagedevice"), std::string::npos);

  // A structured document tells its requirements, and marks the feature for a spooler.
  ASSERT_EQ(runKav({"-Dout.ps", "-S", "-JT", "-JC2", "a.txt"}).status, 0);
  std::string document = testing::withoutCarriageReturns(dir.read("out.ps"));
  EXPECT_NE(document.find("%%Orientation: Portrait\n%%Requirements: duplex(tumble) numcopies(2)\n"
                          "%%EndComments\n"),
            std::string::npos);
  EXPECT_NE(document.find("%%BeginFeature: *Duplex DuplexTumble\n/setpagedevice where"),
            std::string::npos);
  ASSERT_EQ(runKav({"-Dout.ps", "-S", "-JD", "a.txt"}).status, 0);
  EXPECT_NE(testing::withoutCarriageReturns(dir.read("out.ps")).find("%%Requirements: duplex\n"),
            std::string::npos);
  ASSERT_EQ(runKav({"-Dout.ps", "-S", "-JS", "a.txt"}).status, 0);
  EXPECT_EQ(dir.read("out.ps").find("%%Requirements"), std::string::npos);
}

/// A sheet rendered in gray: its size and where its dark pixels lie on average, from its centre,
/// x to the right and y up, in pixels.
struct Ink {
  double x = 0;
  double y = 0;
};

/// The ink of each sheet of the PostScript file `path`, rendered by Ghostscript.
std::vector<Ink> inkOfSheets(const TempDir& dir, const std::string& path) {
  RunResult run =
      testing::runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw", "-r18",
                           "-sOutputFile=" + dir.path() + "/sheet%d.pgm", path});
  EXPECT_EQ(run.status, 0) << run.error;
  std::vector<Ink> sheets;
  for (int n = 1;; ++n) {
    std::string bytes = testing::readFile(dir.path() + "/sheet" + std::to_string(n) + ".pgm");
    if (bytes.empty()) break;
    // P5, then width, height and the largest value, each maybe after comments.
    std::vector<long> fields;
    size_t at = 2;
    while (fields.size() < 3) {
      while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
      if (bytes[at] == '#') {
        at = bytes.find('\n', at);
        continue;
      }
      size_t end = bytes.find_first_of(" \t\r\n", at);
      fields.push_back(std::stol(bytes.substr(at, end - at)));
      at = end;
    }
    ++at;
    long width = fields[0], height = fields[1];
    double sumX = 0, sumY = 0, dark = 0;
    for (long row = 0; row < height; ++row) {
      for (long column = 0; column < width; ++column) {
        if (static_cast<unsigned char>(bytes[at + static_cast<size_t>(row * width + column)]) <
            128) {
          sumX += static_cast<double>(column) - static_cast<double>(width) / 2.0;
          sumY += static_cast<double>(height) / 2.0 - static_cast<double>(row);
          ++dark;
        }
      }
    }
    sheets.push_back({sumX / dark, sumY / dark});
  }
  return sheets;
}

/// Where, for the reader, the ink that the device put at (x, y) of the back of a sheet lies
/// once the reader has turned the sheet over its binding. The device feeds the sheet in
/// portrait position; with /Tumble false it images the back so that it stands upright when
/// the sheet is turned over its long (left or right) edge, with /Tumble true rotated by a half
/// turn, upright when turned over its short (top or bottom) edge. The reader holds a turned
/// sheet with its long edges at the top and bottom; `longEdge` binds on the long edge as the
/// reader holds it, else on the short edge.
Ink readerSeesBack(Ink device, bool tumble, bool turned, bool longEdge) {
  // The back's ink on the sheet, as it lies seen from the front: mirrored across the long axis.
  Ink sheet = tumble ? Ink{device.x, -device.y} : Ink{-device.x, device.y};
  // The reader turns a turned sheet a quarter turn clockwise to read it.
  Ink held = turned ? Ink{sheet.y, -sheet.x} : sheet;
  // Turning the sheet over an edge at the reader's left or right mirrors it left to right; over
  // the top or bottom, top to bottom. The long edges are at the left and right of an upright
  // sheet, at the top and bottom of a turned one.
  bool overSides = longEdge != turned;
  return overSides ? Ink{-held.x, held.y} : Ink{held.x, -held.y};
}

/// True when ink lies mostly in the upper part: the header of a page image that reads upright.
bool upright(Ink ink) {
  return ink.y > 0 && std::fabs(ink.y) > std::fabs(ink.x);
}

TEST(PrintJob, BothSidesOfEverySheetReadTheRightWayUp) {
  if (!testing::haveProgram("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  TempDir dir;
  // A black header box on each sheet and one short body line: the ink lies mostly at the top
  // of the page image, wherever the sheet turns it.
  dir.write("a.txt", "front\fback\n");
  for (bool turned : {false, true}) {
    for (bool longEdge : {true, false}) {
      std::string orientation = turned ? "-OL" : "-OP";
      std::string sides = longEdge ? "-JD" : "-JT";
      std::string name = orientation + " " + sides;
      ASSERT_EQ(runKav({"-Dout.ps", "-HG0", "-L10", orientation, sides, "a.txt"}).status, 0);
      std::vector<std::string> requests = requestsOf(dir.path() + "/out.ps");
      ASSERT_FALSE(requests.empty()) << name;
      bool tumble = requests.back() == "request Duplex true Tumble true";
      std::vector<Ink> sheets = inkOfSheets(dir, dir.path() + "/out.ps");
      ASSERT_EQ(sheets.size(), 2u) << name;
      Ink front = turned ? Ink{sheets[0].y, -sheets[0].x} : sheets[0];
      EXPECT_TRUE(upright(front)) << name << ": front " << front.x << "," << front.y;
      Ink back = readerSeesBack(sheets[1], tumble, turned, longEdge);
      EXPECT_TRUE(upright(back)) << name << ": back " << back.x << "," << back.y;
      // The other /Tumble would show the back upside down.
      Ink other = readerSeesBack(sheets[1], !tumble, turned, longEdge);
      EXPECT_FALSE(upright(other)) << name;
    }
  }
}

/// The text that Ghostscript's txtwrite device reads off the sheets of `path`.
std::string sheetText(const std::string& path) {
  RunResult run = testing::runCommand(
      {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite", "-sOutputFile=-", path});
  EXPECT_EQ(run.status, 0) << run.error;
  return run.output;
}

/// The "Page n of m" of every header that `text` shows, in order, as pairs; and in `plain` the
/// number of headers that show "Page n" alone.
std::vector<std::pair<int, int>> pagesOf(const std::string& text, int* plain = nullptr) {
  std::vector<std::pair<int, int>> pages;
  std::regex page("Page ([0-9]+)( of ([0-9]+))?");
  if (plain != nullptr) *plain = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), page); it != std::sregex_iterator();
       ++it) {
    if ((*it)[2].matched) {
      pages.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[3]));
    } else if (plain != nullptr) {
      ++*plain;
    }
  }
  return pages;
}

TEST(HeaderPageCount, EveryHeaderCountsThePageImagesOfItsFile) {
  if (!testing::haveProgram("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  TempDir dir;
  std::string numbered, longLines, words, formFeeds, utf8;
  for (int i = 1; i <= 150; ++i) numbered += "line " + std::to_string(i) + "\n";
  for (int i = 0; i < 40; ++i)
    longLines += std::string(1200, static_cast<char>('a' + i % 26)) + "\n";
  for (int i = 0; i < 60; ++i) {
    for (int w = 0; w < 60; ++w) words += "word" + std::to_string(w) + " ";
    words += "\n";
  }
  for (int i = 0; i < 9; ++i) formFeeds += "before\fafter\f\f";
  formFeeds += std::string(498, 'x') + "\f" + std::string(600, 'y') + "\n";
  for (int i = 0; i < 50; ++i) utf8 += std::string(300, 'x') + "\xc3\xa9\xe2\x82\xac" + "\n";
  dir.write("numbered.txt", numbered);
  dir.write("long.txt", longLines);
  dir.write("words.txt", words);
  dir.write("ff.txt", formFeeds);
  dir.write("empty.txt", "");
  dir.write("utf8.txt", utf8);
  struct Case {
    std::string flags;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"", "numbered.txt"},     {"-L20", "numbered.txt"}, {"-N -L30", "numbered.txt"},
      {"", "long.txt"},         {"-C", "long.txt"},       {"-C -N -W100", "long.txt"},
      {"-CW -FT", "words.txt"}, {"-C -L7", "words.txt"},  {"", "ff.txt"},
      {"-C -N", "ff.txt"},      {"", "empty.txt"},        {"-C", "empty.txt"},
      {"-EU -C", "utf8.txt"},   {"-EU -L9", "utf8.txt"},  {"-I4 -OL -S", "numbered.txt"},
      {"-HM -HM", "long.txt"},
  };
  for (const Case& c : cases) {
    std::string name = c.flags + " " + c.file;
    RunResult with = runShell("$KAV -Dwith.ps -HM " + c.flags + " " + c.file);
    RunResult without = runShell("$KAV -Dwithout.ps " + c.flags + " " + c.file);
    ASSERT_EQ(with.status, 0) << name << with.error;
    ASSERT_EQ(without.status, 0) << name << without.error;
    int plain = 0;
    std::vector<std::pair<int, int>> pages = pagesOf(sheetText(dir.path() + "/with.ps"));
    pagesOf(sheetText(dir.path() + "/without.ps"), &plain);
    ASSERT_FALSE(pages.empty()) << name;
    // Several page images on a sheet may be read off it in another order.
    std::sort(pages.begin(), pages.end());
    // Every header counts what the print without the count shows, and numbers up to it.
    EXPECT_EQ(static_cast<int>(pages.size()), plain) << name;
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i], std::make_pair(static_cast<int>(i) + 1, plain)) << name << " " << i;
    }
    // The count changes nothing else: the document is the other one but for " of m".
    std::string document = dir.read("with.ps");
    document = std::regex_replace(document, std::regex(" of [0-9]+\\) puthl"), ") puthl");
    EXPECT_EQ(document, dir.read("without.ps")) << name;
  }

  // Each file of a run counts its own, the standard input too (read from a pipe, and given
  // twice: the second delivers nothing, as without the count).
  RunResult run = runShell("/bin/cat numbered.txt | $KAV -Dout.ps -HM -L40 ff.txt - empty.txt -");
  ASSERT_EQ(run.status, 0) << run.error;
  std::string text = sheetText(dir.path() + "/out.ps");
  std::vector<std::pair<int, int>> pages = pagesOf(text);
  std::vector<std::pair<int, int>> expected;
  ASSERT_EQ(runShell("$KAV -Dff.ps -L40 ff.txt").status, 0);
  int ffPages = 0;
  pagesOf(sheetText(dir.path() + "/ff.ps"), &ffPages);
  for (int i = 1; i <= ffPages; ++i) expected.emplace_back(i, ffPages);
  ASSERT_EQ(runShell("$KAV -Dnumbered.ps -L40 numbered.txt").status, 0);
  int numberedPages = 0;
  pagesOf(sheetText(dir.path() + "/numbered.ps"), &numberedPages);
  for (int i = 1; i <= numberedPages; ++i) expected.emplace_back(i, numberedPages);
  expected.emplace_back(1, 1);
  expected.emplace_back(1, 1);
  EXPECT_EQ(pages, expected);
  EXPECT_NE(text.find("File : (standard input)"), std::string::npos);
  // A FIFO is read once from its writer and held for the second read, as the standard input.
  run = runShell(
      "/usr/bin/mkfifo fifo && (/bin/cat numbered.txt >fifo &) && "
      "$KAV -Dout.ps -HM -L40 fifo && $KAV -Dplain.ps -L40 numbered.txt");
  ASSERT_EQ(run.status, 0) << run.error;
  pages = pagesOf(sheetText(dir.path() + "/out.ps"));
  ASSERT_EQ(pages.size(), static_cast<size_t>(numberedPages));
  EXPECT_EQ(pages.back(), std::make_pair(numberedPages, numberedPages));
  EXPECT_NE(sheetText(dir.path() + "/out.ps").find("line 150"), std::string::npos);
  // Without page numbers in the header, there is nothing to count into.
  run = runShell("$KAV -Dout.ps -HM -HN numbered.txt");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("out.ps").find("(Page"), std::string::npos);
}

TEST(HeaderDate, ShowsTheFilesLastChangeInLocalTimeAndTheRunsTimeForStandardInput) {
  if (!testing::haveProgram("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  TempDir dir;
  dir.write("a.txt", "text\n");
  ASSERT_EQ(testing::runCommand({"touch", "-d", "2026-03-04 05:06:59 UTC", "a.txt"}).status, 0);
  for (const auto& [zone, shown] :
       std::vector<std::pair<std::string, std::string>>{{"UTC", "2026-03-04 05:06"},
                                                        {"Asia/Tokyo", "2026-03-04 14:06"},
                                                        {"America/New_York", "2026-03-04 00:06"}}) {
    RunResult run = runKav({"-Dout.ps", "-HD", "a.txt"}, {"TZ=" + zone});
    ASSERT_EQ(run.status, 0) << run.error;
    std::string text = sheetText(dir.path() + "/out.ps");
    EXPECT_NE(text.find(shown), std::string::npos) << zone << ": " << text;
    EXPECT_NE(testing::withoutCarriageReturns(dir.read("out.ps"))
                  .find("(Page 1) puthl\n(" + shown + ") puthl\nGR\n"),
              std::string::npos)
        << zone;
  }
  // Toggled off again, the third line is blank as it always was.
  ASSERT_EQ(runKav({"-Dout.ps", "-HD", "-HD", "a.txt"}).status, 0);
  std::string plain = dir.read("out.ps");
  ASSERT_EQ(runKav({"-Dout.ps", "a.txt"}).status, 0);
  EXPECT_EQ(plain, dir.read("out.ps"));

  // The standard input shows the time of the run.
  auto now = [] {
    std::time_t t = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", std::gmtime(&t));
    return std::string(text);
  };
  std::string before = now();
  RunResult run = runShell("printf 'piped\\n' | TZ=UTC $KAV -Dout.ps -HD -HM -");
  std::string after = now();
  ASSERT_EQ(run.status, 0) << run.error;
  std::string text = sheetText(dir.path() + "/out.ps");
  EXPECT_TRUE(text.find(before) != std::string::npos || text.find(after) != std::string::npos)
      << before << " " << text;
  EXPECT_NE(text.find("Page 1 of 1"), std::string::npos);
  EXPECT_NE(text.find("piped"), std::string::npos);
}

}  // namespace
}  // namespace kav
