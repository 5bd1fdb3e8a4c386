// What runs of the built kav say on the standard error stream: flags whose argument is missing,
// patterns that find no file, hidden files named whole, and names that hold control characters.
// Each row checks the exact messages, their order, the exit status and the document.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/screens.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::expectRenders;
using testing::prefixOf;
using testing::runKav;
using testing::RunResult;
using testing::TempDir;
using testing::withoutCarriageReturns;
using Lines = std::vector<std::string>;

const std::string kBanner = bannerText();

/// The body lines of each page image of the document `name`.
std::vector<Lines> bodiesOf(const TempDir& dir, const std::string& name) {
  std::vector<Lines> bodies;
  for (const testing::PageImage& image :
       testing::pageImages(withoutCarriageReturns(dir.read(name)))) {
    bodies.push_back(image.body);
  }
  return bodies;
}

/// Expects out.ps in `dir` to hold page images with `bodies` (and to render), or to be absent when
/// `bodies` is empty; removes it.
void expectDocument(const TempDir& dir, const std::vector<Lines>& bodies) {
  if (bodies.empty()) {
    EXPECT_FALSE(dir.exists("out.ps"));
    return;
  }
  EXPECT_EQ(bodiesOf(dir, "out.ps"), bodies);
  expectRenders("out.ps");
  unlink("out.ps");
}

/// Describes the first byte of `text` below 32 (or 127) that is neither a bell that begins a
/// message nor a newline; empty when there is none.
std::string strayControlByte(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto code = static_cast<unsigned char>(text[i]);
    if (code == '\n' || (code == '\a' && (i == 0 || text[i - 1] == '\n'))) continue;
    if (code < 32 || code == 127)
      return "byte " + std::to_string(code) + " at " + std::to_string(i);
  }
  return "";
}

TEST(Messages, FlagsWhoseArgumentIsMissingShowNothingForIt) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  const std::string printed = kBanner + "Printing " + prefixOf(dir) + "a.txt\n";
  struct Case {
    const char* flag;
    std::string error;
    int status;
  } cases[] = {
      {"-B", "\aIllegal -B option () - Must be N, P or S\n", 1},
      {"-E", "\aIllegal -E option () - Must be N, U, L or W\n", 1},
      {"-F", "\aInvalid font \"\" ignored\n" + printed, 0},
      {"-H", "\aInvalid -h option ()\n", 1},
      {"-M", "\aInvalid -m option ()\n" + printed, 0},
      {"-O", "\aIllegal -O option () - Must be P or L\n", 1},
      {"-P", "\aIllegal -P option () - Must be a paper name or WIDTHxHEIGHT\n", 1},
      // The flags whose argument is a count, a name or a suffix take nothing as their value.
      {"-D", printed, 0},
      {"-I", printed, 0},
      {"-IA", printed, 0},
      {"-ID", printed, 0},
      {"-L", printed, 0},
      {"-T", printed, 0},
      {"-W", printed, 0},
      {"-X", printed, 0},
      {"-HG", printed, 0},
      {"-HT", printed, 0},
      {"-MT", printed, 0},
      {"-MI", printed, 0},
  };
  for (const Case& c : cases) {
    for (bool inEnvironment : {false, true}) {
      // A bare -HT in KAV_DEF would take the first argument as its title.
      if (inEnvironment && std::string(c.flag) == "-HT") continue;
      SCOPED_TRACE(std::string(c.flag) + (inEnvironment ? " in KAV_DEF" : ""));
      RunResult run = inEnvironment
                          ? runKav({"-Dout.ps", "a.txt"}, {"KAV_DEF=" + std::string(c.flag)})
                          : runKav({"-Dout.ps", "a.txt", c.flag});
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.error, c.error);
      EXPECT_EQ(strayControlByte(run.error), "");
      if (c.status == 0 && std::string(c.flag) != "-D") expectRenders("out.ps");
      unlink("out.ps");
    }
  }
}

TEST(Messages, PatternsThatFindNoFileAreReportedWhileTheListIsRead) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write("b.txt", "beta\n");
  const std::string p = prefixOf(dir);
  auto notFound = [&p](const std::string& name) { return "\aFile " + p + name + " not found.\n"; };
  auto noMatch = [&p](const std::string& name) { return "\aNo file matches " + p + name + ".\n"; };
  auto printing = [&p](const std::string& name) { return "Printing " + p + name + "\n"; };
  const std::string longName(10000, 'n');
  const std::string longWildcard = std::string(4999, 'n') + "*" + std::string(5000, 'n');
  struct Case {
    std::vector<std::string> arguments;
    std::string input;  // the standard input
    std::string error;
    int status;
    std::vector<Lines> bodies;  // of the page images; none: no document is written
  } cases[] = {
      {{"a.txt", "*.txt"},
       "",
       kBanner + printing("a.txt") + printing("a.txt") + printing("b.txt"),
       0,
       {{"alpha"}, {"alpha"}, {"beta"}}},
      {{"nosuch.txt", "a.txt"},
       "",
       notFound("nosuch.txt") + kBanner + printing("a.txt"),
       2,
       {{"alpha"}}},
      {{"a.txt", "*.xyz"}, "", noMatch("*.xyz") + kBanner + printing("a.txt"), 2, {{"alpha"}}},
      // In the order of the arguments, among the flags' messages, before the banner.
      {{"a.txt", "nosuch.txt", "-Zq", "N*.*", "b.txt"},
       "",
       notFound("nosuch.txt") + "\aInvalid flag \"-Zq\" ignored\n" + noMatch("N*.*") + kBanner +
           printing("a.txt") + printing("b.txt"),
       2,
       {{"alpha"}, {"beta"}}},
      // The prefix as splitDirectory gives it, the name as written.
      {{"sub/NoSuch.txt", "nodir\\*.txt", "q:x.txt", "a.txt"},
       "",
       "\aFile C:SUB\\NoSuch.txt not found.\n\aNo file matches C:NODIR\\*.txt.\n"
       "getcurdir: No such device\n\aFile Q:\\x.txt not found.\n" +
           kBanner + printing("a.txt"),
       2,
       {{"alpha"}}},
      // A lone minus sign is the standard input, never a pattern.
      {{"-", "nosuch.txt"},
       "from the pipe\n",
       notFound("nosuch.txt") + kBanner + "Printing (standard input)\n",
       2,
       {{"from the pipe"}}},
      // Nothing found at all: "No files found." follows, status 1, nothing written.
      {{"nosuch.txt"}, "", notFound("nosuch.txt") + "No files found.\n", 1, {}},
      {{"*.xyz", "nosuch.txt"},
       "",
       noMatch("*.xyz") + notFound("nosuch.txt") + "No files found.\n",
       1,
       {}},
      // Patterns of 10,000 characters.
      {{longName}, "", notFound(longName) + "No files found.\n", 1, {}},
      {{longWildcard, "b.txt"},
       "",
       noMatch(longWildcard) + kBanner + printing("b.txt"),
       2,
       {{"beta"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-Dout.ps"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::string trace;
    for (const std::string& argument : c.arguments) trace += argument.substr(0, 20) + " ";
    SCOPED_TRACE(trace);
    RunResult run = runKav(arguments, {}, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.output, "");
    expectDocument(dir, c.bodies);
  }

  // An output that fails still ends the run with 255.
  if (access("/dev/full", W_OK) == 0) {
    RunResult run = runKav({"-D/dev/full", "nosuch.txt", "a.txt"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.error, notFound("nosuch.txt") + kBanner + printing("a.txt") +
                             "Output /dev/full could not be written: No space left on device\n");
  }
}

TEST(Messages, HiddenFilesPrintWhenNamedWholeAndNeverByAWildcard) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write(".hidden", "secret\n");
  dir.write("sub/.rc", "settings\n");
  const std::string p = prefixOf(dir);
  struct Case {
    std::string pattern;
    std::string error;
    int status;
    std::vector<Lines> bodies;
  } cases[] = {
      {".hidden", kBanner + "Printing " + p + ".hidden\n", 0, {{"secret"}}},
      {".HIDDEN", kBanner + "Printing " + p + ".hidden\n", 0, {{"secret"}}},
      {"sub\\.rc", kBanner + "Printing C:SUB\\.rc\n", 0, {{"settings"}}},
      {dir.path() + "/.hidden", kBanner + "Printing " + p + ".hidden\n", 0, {{"secret"}}},
      {"*", kBanner + "Printing " + p + "a.txt\n", 0, {{"alpha"}}},
      {"*.*", kBanner + "Printing " + p + "a.txt\n", 0, {{"alpha"}}},
      {".h*", "\aNo file matches " + p + ".h*.\nNo files found.\n", 1, {}},
      {"sub\\*", "\aNo file matches C:SUB\\*.\nNo files found.\n", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    RunResult run = runKav({"-Dout.ps", c.pattern});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.error, c.error);
    expectDocument(dir, c.bodies);
  }
}

TEST(Messages, ControlCharactersInNamesShowInCaretNotation) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write("t\x1b[2Jx.txt", "escape\n");
  dir.write("d\x01r/in.txt", "inside\n");
  dir.write("cr\rlf\n.txt", "breaks\n");
  const std::string p = prefixOf(dir);
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
    int status;
  } cases[] = {
      {{"t*"}, kBanner + "Printing " + p + "t^[[2Jx.txt\n", 0},
      {{"d\x01r/*.txt"}, kBanner + "Printing C:D^AR\\in.txt\n", 0},
      {{"cr\rlf\n.txt"}, kBanner + "Printing " + p + "cr^Mlf^J.txt\n", 0},
      {{"no\x1b[31msuch\x7f", "a.txt"},
       "\aFile " + p + "no^[[31msuch^? not found.\n" + kBanner + "Printing " + p + "a.txt\n",
       2},
      {{"\x1b]0;x\x07*", "a.txt"},
       "\aNo file matches " + p + "^[]0;x^G*.\n" + kBanner + "Printing " + p + "a.txt\n",
       2},
      {{"-Dno\x7f\x1b/out.ps", "a.txt"},
       "Output no^?^[/out.ps could not be opened for writing.\n",
       1},
      {{"-B\x1b", "a.txt"}, "\aIllegal -B option (^[) - Must be N, P or S\n", 1},
      {{"-O\x7f", "a.txt"}, "\aIllegal -O option (^?) - Must be P or L\n", 1},
      {{"-H\x01", "a.txt"}, "\aInvalid -h option (^A)\n", 1},
      {{"-P\x1b[5m", "a.txt"},
       "\aIllegal -P option (^[[5m) - Must be a paper name or WIDTHxHEIGHT\n",
       1},
      {{"-F\x08", "-M\x1b", "-Z\x1b[2J", "a.txt"},
       "\aInvalid font \"^H\" ignored\n\aInvalid -m option (^[)\n\aInvalid flag \"-Z^[[2J\" "
       "ignored\n" +
           kBanner + "Printing " + p + "a.txt\n",
       0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-Dout.ps"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    RunResult run = runKav(arguments);
    EXPECT_EQ(run.status, c.status) << c.error;
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(strayControlByte(run.error), "") << c.error;
    unlink("out.ps");
  }

  // The option summary shows the title and the output name the same way.
  RunResult run = runKav({"-?", "-HT\"\x1b]0;t\x07\"", "-D\"o\x1b[Hut.ps\"", "a.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("\tD\tOutput Device (or file)  = o^[[Hut.ps\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\tHT\t  \"    title string      = ^[]0;t^G\n"), std::string::npos);
  EXPECT_EQ(strayControlByte(run.error), "");
  EXPECT_TRUE(dir.exists("o\x1b[Hut.ps"));
}

}  // namespace
}  // namespace kav
