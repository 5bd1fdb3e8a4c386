// Runs of the built kav that use what a Unix command line offers: a lone "-" for the standard
// input, --help and --version, and the option summary beside a document on the standard output.

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "settings/screens.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::expectRenders;
using testing::PageImage;
using testing::prefixOf;
using testing::runKav;
using testing::RunResult;
using testing::runShell;
using testing::TempDir;
using testing::withoutCarriageReturns;
using Lines = std::vector<std::string>;

const std::string kBanner = bannerText();

/// The file lines of the headers of `document` ("File : ..." with its escapes), in order.
Lines fileLines(const std::string& document) {
  Lines lines;
  for (const std::string& line : testing::splitLines(document)) {
    if (line.starts_with("(File : ")) lines.push_back(line);
  }
  return lines;
}

TEST(StandardInput, FromAPipeAndFromAFile) {
  TempDir dir;
  RunResult piped = runShell("printf 'piped (1)\\nback\\\\slash\\n' | exec \"$KAV\" -Dout.ps -");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.error, kBanner + "Printing (standard input)\n");
  std::string document = withoutCarriageReturns(dir.read("out.ps"));
  std::vector<PageImage> images = testing::pageImages(document);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].body, (Lines{"piped \\(1\\)", "back\\\\slash"}));
  EXPECT_EQ(fileLines(document), Lines{"(File : \\(standard input\\)) puthl"});
  expectRenders("out.ps");

  // A redirected file gives the same document; its MS-DOS line ends and Ctrl-Z are read as a
  // file's are.
  RunResult redirected = runKav({"-D", "-"}, {}, "piped (1)\r\nback\\slash\r\n\x1Alost\n");
  EXPECT_EQ(redirected.status, 0);
  EXPECT_EQ(redirected.error, piped.error);
  EXPECT_EQ(withoutCarriageReturns(redirected.output), document);

  // The standard input lies in no directory: the path in the header is the name alone.
  RunResult withPath = runKav({"-D", "-HP", "-"}, {}, "x\n");
  EXPECT_EQ(fileLines(withoutCarriageReturns(withPath.output)),
            Lines{"(File : \\(standard input\\)) puthl"});
}

TEST(StandardInput, InItsPlaceAmongFilesAndReadOnce) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write("b.txt", "beta\n");
  // The first "-" reads up to the Ctrl-Z; what stands after it is read by no later "-".
  RunResult run = runKav({"-Dout.ps", "b.txt", "-", "a.txt", "-"}, {},
                         "input\x1A"
                         "after\n");
  EXPECT_EQ(run.status, 0);
  std::string prefix = prefixOf(dir);
  EXPECT_EQ(run.error, kBanner + "Printing " + prefix + "b.txt\nPrinting (standard input)\n" +
                           "Printing " + prefix + "a.txt\nPrinting (standard input)\n");
  std::string document = withoutCarriageReturns(dir.read("out.ps"));
  EXPECT_EQ(fileLines(document),
            (Lines{"(File : b.txt) puthl", "(File : \\(standard input\\)) puthl",
                   "(File : a.txt) puthl", "(File : \\(standard input\\)) puthl"}));
  std::vector<PageImage> images = testing::pageImages(document);
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(images[1].body, Lines{"input"});
  EXPECT_EQ(images[3].body, Lines{});  // an empty file takes one page image
  expectRenders("out.ps");

  // Twice at a pipe: the second finds the end.
  run = runShell("printf 'once\\n' | exec \"$KAV\" -Dout.ps - -");
  EXPECT_EQ(run.error, kBanner + "Printing (standard input)\nPrinting (standard input)\n");
  images = testing::pageImages(withoutCarriageReturns(dir.read("out.ps")));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].body, Lines{"once"});
  EXPECT_EQ(images[1].body, Lines{});
}

TEST(StandardInput, ACtrlZAtTheEndOfAReadIsTextWhenMoreFollows) {
  // Decoded text: a Ctrl-Z that ends what one read of a pipe delivers is the input's last byte
  // only when the next read finds the end. Without -E the first Ctrl-Z ends the input.
  TempDir dir;
  struct Case {
    const char* writer;  // what writes into the pipe
    const char* encoding;
    Lines body;
  } cases[] = {
      {"printf 'a\\032'; sleep 0.3; printf 'b\\n\\032'", "-EU", {"a^Zb"}},
      {"printf 'a\\032'; sleep 0.3; printf 'b\\n\\032'", "-EW", {"a^Zb"}},
      {"printf 'a\\032'; sleep 0.3; printf 'b\\n\\032'", "-EN", {"a"}},
      {"printf 'a\\n\\032'; sleep 0.3", "-EL", {"a"}},
      {"printf 'a\\n\\032'; sleep 0.3", "-EN", {"a"}},
      {"printf 'a\\n\\032\\032c\\n'", "-EU", {"a", "^Z^Zc"}},
  };
  for (const Case& c : cases) {
    RunResult run =
        runShell("(" + std::string(c.writer) + ") | exec \"$KAV\" -Dout.ps " + c.encoding + " -");
    EXPECT_EQ(run.status, 0) << c.writer << " " << c.encoding;
    std::vector<PageImage> images = testing::pageImages(withoutCarriageReturns(dir.read("out.ps")));
    ASSERT_EQ(images.size(), 1u) << c.writer << " " << c.encoding;
    EXPECT_EQ(images[0].body, c.body) << c.writer << " " << c.encoding;
  }
  expectRenders("out.ps");
}

TEST(StandardInput, NullBinaryAndClosedInput) {
  TempDir dir;
  RunResult empty = runShell("exec \"$KAV\" -Dout.ps - < /dev/null");
  EXPECT_EQ(empty.status, 0);
  std::vector<PageImage> images = testing::pageImages(withoutCarriageReturns(dir.read("out.ps")));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].body, Lines{});
  expectRenders("out.ps");

  std::string binary;
  for (int round = 0; round < 64; ++round) {
    for (int c = 0; c < 256; ++c) binary += static_cast<char>((c * 37 + round) & 0xFF);
  }
  RunResult run = runKav({"-D", "-"}, {}, binary);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.error, kBanner + "Printing (standard input)\n");
  dir.write("binary.ps", run.output);
  expectRenders("binary.ps");

  // A closed standard input cannot be opened for reading; the run goes on without it.
  dir.write("a.txt", "alpha\n");
  run = runShell("exec \"$KAV\" -Dout.ps - a.txt <&-");
  EXPECT_EQ(run.error, kBanner + "File (standard input) could not be opened for reading.\n" +
                           "Printing " + prefixOf(dir) + "a.txt\n");
  EXPECT_EQ(fileLines(withoutCarriageReturns(dir.read("out.ps"))), Lines{"(File : a.txt) puthl"});
}

TEST(StandardInput, OnlyALoneMinusOnTheCommandLine) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write("in.txt", "left unread\n");
  // Without "-", the standard input is left as it was for whoever reads it next.
  RunResult run = runShell("{ \"$KAV\" -Dout.ps a.txt 2>/dev/null; /bin/cat; } < in.txt");
  EXPECT_EQ(run.output, "left unread\n");

  // In a flag string a lone "-" is an invalid flag; after a bare -HT it is the title.
  run = runKav({"-Dout.ps", "a.txt"}, {"KAV_DEF=-"}, "stdin\n");
  EXPECT_EQ(run.error,
            "\aInvalid flag \"-\" ignored\n" + kBanner + "Printing " + prefixOf(dir) + "a.txt\n");
  run = runKav({"-Dout.ps", "-HT", "-", "a.txt"}, {}, "stdin\n");
  EXPECT_EQ(run.error, kBanner + "Printing " + prefixOf(dir) + "a.txt\n");
  std::string document = withoutCarriageReturns(dir.read("out.ps"));
  EXPECT_NE(document.find("GS PRM tox\n(-) putright GR\n"), std::string::npos);
  EXPECT_EQ(document.find("(stdin) putl"), std::string::npos);
}

TEST(HelpAndVersion, TextOnTheStandardOutputAndNothingElse) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string output;
  } cases[] = {
      {{"--help"}, {}, helpText()},
      {{"--version"}, {}, kBanner},
      // Before anything else: no flag, file or fault of KAV_DEF comes into it.
      {{"-Dout.ps", "a.txt", "-w90", "-l60", "--help"}, {"KAV_DEF=-Hq"}, helpText()},
      {{"-Dout.ps", "-", "--version", "--help"}, {"KAV_DEF=-xloop", "KAV_DEFLOOP=-xloop"}, kBanner},
  };
  for (const Case& c : cases) {
    std::string name = c.arguments.back();
    RunResult run = runKav(c.arguments, c.environment, "stdin\n");
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_EQ(run.output, c.output) << name;
    EXPECT_EQ(run.error, "") << name;
    EXPECT_FALSE(dir.exists("out.ps")) << name;
  }

  // Every extension flag has its line, laid out like the flags of the usage screen.
  const char* flags[] = {"E", "P", "S", "D", "C", "N", "JQ", "JC", "JD", "JO", "HD", "HM"};
  static_assert(std::size(flags) == kExtensionLineCount);
  for (int i = 0; i < kExtensionLineCount; ++i) {
    std::string line = extensionLines[i];
    EXPECT_EQ(line.size(), 76u) << line;
    EXPECT_EQ(line.substr(0, 10 + std::strlen(flags[i])), std::string("         -") + flags[i])
        << line;
  }

  // Only whole arguments of the command line: in KAV_DEF it is a flag like any other.
  RunResult run = runKav({"-Dout.ps", "a.txt"}, {"KAV_DEF=--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.error, "\aInvalid flag \"--help\" ignored\n" + kBanner + "Printing " +
                           prefixOf(dir) + "a.txt\n");
  EXPECT_TRUE(dir.exists("out.ps"));
}

TEST(OptionSummary, BesideADocumentOnTheStandardOutputGoesToTheErrorStream) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  RunResult plain = runKav({"-D", "a.txt"});
  RunResult run = runKav({"-D", "-?", "a.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, plain.output);
  dir.write("stdout.ps", run.output);
  expectRenders("stdout.ps");
  std::string summary = "--------------------KAV Option Summary--------------------------------\n";
  EXPECT_EQ(run.error.substr(0, summary.size()), summary);
  std::string closing = "\tB\tPage border (N,P or S)   = P\n" + std::string(70, '-') + "\n";
  EXPECT_EQ(run.error.substr(run.error.find(closing) + closing.size()),
            kBanner + "Printing " + prefixOf(dir) + "a.txt\n");

  // Everywhere else the summary stays on the standard output.
  run = runKav({"-Dout.ps", "-?", "a.txt"});
  EXPECT_EQ(run.output.substr(0, summary.size()), summary);
  EXPECT_EQ(run.error, kBanner + "Printing " + prefixOf(dir) + "a.txt\n");
  // A pattern is reported while the list is read, before the summary.
  run = runKav({"-D", "-?", "none.*"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  std::string missed = "\aNo file matches " + prefixOf(dir) + "none.*.\n";
  EXPECT_EQ(run.error.substr(0, missed.size() + summary.size()), missed + summary);
  EXPECT_TRUE(run.error.ends_with("\n" + std::string(70, '-') + "\nNo files found.\n"));
}

}  // namespace
}  // namespace kav
