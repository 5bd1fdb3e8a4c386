// Runs of the built kav in a temporary directory: the standard error stream, the exit status and
// what was written. Every document a run writes is rendered with Ghostscript.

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
using testing::runShell;
using testing::splitLines;
using testing::TempDir;
using testing::withoutCarriageReturns;
using Lines = std::vector<std::string>;

// A run that starts printing puts this text on standard error ahead of its first "Printing" line,
// so the expected error texts below begin with it. Configuration failures come before it and are
// compared without it.
const std::string kBanner = bannerText();

// With -i2 a landscape sheet holds two page images side by side, and here each image takes 66
// lines. The 140 lines therefore split into 66, 66 and 8: two images on the first sheet and one on
// the second. The argument is lower case while the file is REPORT.TXT, so the match must ignore
// case and the messages must show the name as stored.
TEST(EndToEnd, TheRoadOfOneRun) {
  TempDir dir;
  std::string text;
  Lines body;
  // The input has plain parentheses, but the body lines hold them with a backslash, as they must
  // stand inside a PostScript string.
  for (int i = 1; i <= 140; ++i) {
    text += "Line " + std::to_string(i) + " (of 140)\n";
    body.push_back("Line " + std::to_string(i) + " \\(of 140\\)");
  }
  dir.write("REPORT.TXT", text);
  RunResult run = runKav({"-i2", "report.txt", "-Dout.ps"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.error, kBanner + "Printing " + prefixOf(dir) + "REPORT.TXT\n");
  EXPECT_EQ(run.output, "");

  // The sizes follow from the margins in points: PW is half of what the margins and the gap leave,
  // (756 - 36 - 18) / 2 = 351, and PH is 576 - 36 = 540. SPP stores only y in Cppt and leaves x on
  // the operand stack, where the "Cppt moveto" of the next PageRight, PageDown or PageTop picks it
  // up.
  Lines expected = {"%!PS-Adobe-",
                    "%%Creator: KAV Print to PostScript Utility",
                    "%%EndComments",
                    "/SPP { currentpoint /Cppt exch def } def",
                    "/H { 0 0 moveto } def",
                    "/PI { H 90 rotate H 0 612 neg translate H } def",
                    "/LM 36 def",
                    "/TM 576 def",
                    "/RM 756 def",
                    "/BM 36 def",
                    "/IM 18 def",
                    "/PHm { LM TM moveto SPP } def",
                    "/PW 351 def",
                    "/PH 540 def",
                    "/PHB 23 def",
                    "/PHPA 516 def",
                    "/HB { newpath PLM PTM moveto PW 0 rlineto 0 PHB neg rlineto PW neg 0 rlineto "
                    "closepath stroke } def",
                    "/HF { newpath PLM PTM moveto PW 0 rlineto 0 PHB neg rlineto PW neg 0 rlineto "
                    "closepath fill } def",
                    "/PageRight { Cppt moveto PW IM add 0 rmoveto SPP } def",
                    "/PageDown { Cppt moveto 0 PH IM add neg rmoveto SPP } def",
                    "/PageTop { Cppt moveto currentpoint pop TM moveto SPP } def",
                    "/HeaderPtSize 7.7486 def",
                    "/PtSize 7.7486 def",
                    "/HLnDn { 0 HeaderPtSize neg rmoveto } def",
                    "/HLineUp { 0 HeaderPtSize rmoveto } def",
                    "/LnDn { 0 PtSize neg rmoveto } def",
                    "/SetF { /Courier findfont PtSize scalefont setfont } def",
                    "/SetHF { /Courier findfont HeaderPtSize scalefont setfont } def",
                    "/GS { gsave } def",
                    "/GR { grestore } def",
                    "/puthl { currentpoint 3 -1 roll show moveto HLnDn } def",
                    "/putl { currentpoint 3 -1 roll show moveto LnDn } def",
                    "/tox { currentpoint exch pop moveto } def",
                    "/putcntr { dup stringwidth pop 2 div neg 0 rmoveto show } def",
                    "/putright { dup stringwidth pop neg 0 rmoveto show } def",
                    "PI PHm",
                    "0.15 setlinewidth",
                    "0 setgray"};
  auto append = [&expected](const Lines& more) {
    expected.insert(expected.end(), more.begin(), more.end());
  };
  append(testing::pageImageLines("REPORT.TXT", 1, Lines(body.begin(), body.begin() + 66)));
  // currentpoint leaves its two coordinates on the operand stack, which GR does not restore, so
  // moveto carries the position out of the saved graphics state. PageTop and PageRight then move
  // to the next column, PW + IM = 369 points to the right.
  append({"currentpoint GR moveto", "PageTop PageRight"});
  append(testing::pageImageLines("REPORT.TXT", 2, Lines(body.begin() + 66, body.begin() + 132)));
  // The pop takes away the x that the last SPP left, so nothing piles up on the stack from sheet
  // to sheet. showpage resets the graphics state, which is why the rotation, the line width and
  // the gray level are set again before the third image.
  append({"currentpoint GR moveto", "pop", "showpage", "PI PHm", "0.15 setlinewidth", "0 setgray"});
  append(testing::pageImageLines("REPORT.TXT", 3, Lines(body.begin() + 132, body.end())));
  append({"currentpoint GR moveto", "pop", "showpage"});

  std::string bytes = dir.read("out.ps");
  EXPECT_EQ(splitLines(withoutCarriageReturns(bytes)), expected);
  // Every line ends in CR LF, and there is no other line feed.
  std::string::size_type lineFeeds = 0, pairs = 0;
  // The comparison above ignores carriage returns, so the line ends are counted on the raw bytes.
  // As many line feeds as expected lines also means that the last line is ended.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') ++lineFeeds;
    if (bytes[i] == '\n' && i > 0 && bytes[i - 1] == '\r') ++pairs;
  }
  EXPECT_EQ(lineFeeds, expected.size());
  EXPECT_EQ(pairs, lineFeeds);
  expectRenders("out.ps");
}

// KAV_DEF is applied before the arguments, and -X inserts the options of KAV_DEF plus its name at
// its own place in the list. Of several widths the last one applied wins, so the order of -w100
// and -xwide decides between 132 and 100.
TEST(EndToEnd, EnvironmentBeforeArgumentsAndXWhereItStands) {
  TempDir dir;
  dir.write("a.txt", "a\n");
  // The label is 27 characters long and three characters are taken after it. A width of two digits
  // therefore brings its line feed along ("90\n"), while 132 fills all three. A summary without
  // the label gives "none".
  auto widthShown = [](const RunResult& run) {
    size_t at = run.output.find("Characters per line      = ");
    return at == std::string::npos ? std::string("none") : run.output.substr(at + 27, 3);
  };
  std::vector<std::string> environment = {"KAV_DEF=-w90", "KAV_DEFWIDE=-w132", "MYKAV_DEF=-w70"};
  EXPECT_EQ(widthShown(runKav({"-?", "-DNUL", "a.txt"}, environment)), "90\n");
  EXPECT_EQ(widthShown(runKav({"-w100", "-xwide", "-?", "-DNUL", "a.txt"}, environment)), "132");
  EXPECT_EQ(widthShown(runKav({"-xwide", "-w100", "-?", "-DNUL", "a.txt"}, environment)), "100");
  // Only the entries named exactly KAV_DEF, each as often as it is there, in their order.
  struct Case {
    // The name of an entry ends at its first equals sign, so a value that contains KAV_DEF= does
    // not count, nor does a name with a longer start, a longer end or other case. Two entries of
    // the same name both apply: -W44 and then -W45 gives 45.
    std::vector<std::string> environment;
    const char* width;
  } cases[] = {
      {{"KAV_DEF=-W44"}, "44\n"},
      {{"XKAV_DEF=-W44"}, "none"},
      {{"NOTE=set KAV_DEF=-W44"}, "none"},
      {{"NOTE=KAV_DEF=-W44 -D/tmp/elsewhere.ps"}, "none"},
      {{"KAV_DEF=-W44", "MYKAV_DEF=-xwide", "KAV_DEFWIDE=-w55"}, "44\n"},
      {{"KAV_DEF=-W44 -xwide", "KAV_DEFWIDE=-w55"}, "55\n"},
      {{"KAV_DEF=-W44", "KAV_DEF=-W45"}, "45\n"},
      {{"KAV_DEF=-W45", "KAV_DEF=-W44"}, "44\n"},
      {{"KAV_DEF_=-W44", "kav_def=-W45", "KAV_DEF =-W46"}, "none"},
  };
  for (const Case& c : cases) {
    RunResult run = runKav({"-?", "-DNUL", "a.txt"}, c.environment);
    EXPECT_EQ(run.status, 0) << c.environment[0];
    EXPECT_EQ(widthShown(run), c.width) << c.environment[0];
    EXPECT_EQ(run.output.find("elsewhere"), std::string::npos);
  }
}

TEST(EndToEnd, BareTitleTakesTheNextArgument) {
  TempDir dir;
  dir.write("a.c", "int a;\n");
  RunResult run = runKav({"-Dout.ps", "-HT", "*.c", "a.c"});
  EXPECT_EQ(run.status, 0);
  std::string document = withoutCarriageReturns(dir.read("out.ps"));
  EXPECT_NE(document.find("GS PRM tox\n(*.c) putright GR\n"), std::string::npos);
  EXPECT_EQ(run.error, kBanner + "Printing " + prefixOf(dir) + "a.c\n");
  expectRenders("out.ps");
}

// The message quotes the argument without its -P, and starts with the bell character.
std::string illegalPaper(const std::string& argument) {
  return "\aIllegal -P option (" + argument + ") - Must be a paper name or WIDTHxHEIGHT\n";
}

// -PSYSTEM takes the paper from PAPERSIZE, in either case of letters. A name it does not know,
// such as a4dutch, gives letter size, 612 by 792 points, rather than an error. A -P among the
// arguments replaces one from KAV_DEF, since it is applied later.
TEST(EndToEnd, PaperFromTheEnvironmentAndForGood) {
  TempDir dir;
  dir.write("a.txt", "a\n");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string request;  // empty: no page size request
  } cases[] = {
      {{}, {}, ""},
      {{}, {"PAPERSIZE=a4"}, ""},
      {{"-PSYSTEM"}, {"PAPERSIZE=a4"}, "[595 842]"},
      {{"-Psystem"}, {"PAPERSIZE=legal"}, "[612 1008]"},
      {{"-PSYSTEM"}, {"PAPERSIZE=a4dutch"}, "[612 792]"},
      {{}, {"KAV_DEF=-PA4"}, "[595 842]"},
      {{"-PLEGAL"}, {"KAV_DEF=-PA4"}, "[612 1008]"},
      {{}, {"KAV_DEF=-PSYSTEM", "PAPERSIZE=A5"}, "[420 595]"},
      {{"-xa5"}, {"KAV_DEFA5=-PA5"}, "[420 595]"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // The common arguments go last, so the flag under test stands before the file name.
    arguments.insert(arguments.end(), {"-Dout.ps", "a.txt"});
    SCOPED_TRACE(c.arguments.empty() ? "(no flag)" : c.arguments[0]);
    RunResult run = runKav(arguments, c.environment);
    ASSERT_EQ(run.status, 0) << run.error;
    std::string document = withoutCarriageReturns(dir.read("out.ps"));
    size_t at = document.find("/PageSize ");
    EXPECT_EQ(at == std::string::npos ? "" : document.substr(at + 10, c.request.size()), c.request);
    expectRenders("out.ps");
  }
}

// Each of these runs stops with status 1 and a single message, without the banner and before any
// output file is made.
TEST(EndToEnd, ConfigurationFailuresWriteNothing) {
  TempDir dir;
  dir.write("a.txt", "a\n");
  // Some rows sit on a border. Paper of 5x5 with top and bottom margins of 2.5 leaves a height of
  // exactly 5 - 2.5 - 2.5 = 0, which already counts as no room. -D with an empty pair of quotes is
  // a name left empty and fails, unlike a bare -D, which means standard output; its message has
  // two spaces because the name between them is empty.
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string error;
  } cases[] = {
      {{"-Dout.ps", "a.txt"}, {"KAV_DEF=-Bz"}, "\aIllegal -B option (z) - Must be N, P or S\n"},
      {{}, {"KAV_DEF=-Hq"}, "\aInvalid -h option (q)\n"},  // before the usage screen
      {{"-Dout.ps", "a.txt", "-Oq"}, {}, "\aIllegal -O option (q) - Must be P or L\n"},
      {{"-Dout.ps", "-EX", "a.txt"}, {}, "\aIllegal -E option (X) - Must be N, U, L or W\n"},
      {{"-Dout.ps", "a.txt"}, {"KAV_DEF=-E"}, "\aIllegal -E option () - Must be N, U, L or W\n"},
      {{"-Dout.ps", "none.*"},
       {},
       "\aNo file matches " + prefixOf(dir) + "none.*.\nNo files found.\n"},
      {{"-Dout.ps", "-xloop", "a.txt"},
       {"KAV_DEFLOOP=-xloop2", "KAV_DEFLOOP2=-xloop"},
       "\aEnvironment string KAV_DEFLOOP calls itself through -X\n"},
      {{"-Dnodir/out.ps", "a.txt"}, {}, "Output nodir/out.ps could not be opened for writing.\n"},
      {{"a.txt"}, {}, "Output PRN could not be opened for writing.\n"},  // no spooler on PATH
      {{"-DLPT2:", "a.txt"}, {}, "Output LPT2: could not be opened for writing.\n"},
      {{"-Dout.ps", "-M5", "a.txt"}, {}, "Margins leave no room for page images.\n"},
      {{"-Dout.ps", "-ml8.5", "-I4", "a.txt"}, {}, "Margins leave no room for page images.\n"},
      {{"-Dout.ps", "a.txt", "-P1e308x1e308"}, {}, illegalPaper("1e308x1e308")},
      {{"-Dout.ps", "a.txt"}, {"KAV_DEF=-S -PA6"}, illegalPaper("A6")},
      {{"-Dout.ps", "-xp", "a.txt"}, {"KAV_DEFP=-P0x11"}, illegalPaper("0x11")},
      {{"-Dout.ps", "-P-8.5x11", "a.txt"}, {}, illegalPaper("-8.5x11")},
      {{"-Dout.ps", "-Pnanxnan", "a.txt"}, {}, illegalPaper("nanxnan")},
      {{"-Dout.ps", "-P8.5by11", "a.txt"}, {}, illegalPaper("8.5by11")},
      {{"-Dout.ps", "-P216x279cm", "a.txt"}, {}, illegalPaper("216x279cm")},
      {{"-Dout.ps", "-P201x11", "a.txt"}, {}, illegalPaper("201x11")},
      {{"-Dout.ps", "-P1x1", "a.txt"}, {}, "Margins leave no room for page images.\n"},
      {{"-Dout.ps", "-P5x5", "-MT2.5", "-MB2.5", "a.txt"},
       {},
       "Margins leave no room for page images.\n"},
      {{"-D\"\"", "a.txt"}, {}, "Output  could not be opened for writing.\n"},  // a name left empty
      {{"a.txt"}, {"KAV_DEF=-D\"\"\"\""}, "Output  could not be opened for writing.\n"},
  };
  for (const Case& c : cases) {
    std::string name = c.arguments.empty() ? "(none)" : c.arguments.back();
    RunResult run = runKav(c.arguments, c.environment);
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.error, c.error) << name;
    EXPECT_EQ(run.output, "") << name;
    // The cases share one directory, so a document left behind by one of them would make the later
    // ones fail as well.
    EXPECT_FALSE(dir.exists("out.ps")) << name;
  }
}

TEST(EndToEnd, OutputVariants) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  // A bare -D sends the document to standard output. The progress messages go to standard error,
  // so the two never mix. The 13 characters compared next are the 11 of the first line and its CR
  // LF.
  RunResult toStdout = runKav({"-D", "a.txt"});
  EXPECT_EQ(toStdout.status, 0);
  EXPECT_EQ(toStdout.output.substr(0, 13), "%!PS-Adobe-\r\n");
  EXPECT_EQ(toStdout.error, kBanner + "Printing " + prefixOf(dir) + "a.txt\n");

  // The last -D wins: the earlier out.ps is not even created.
  RunResult named = runKav({"-Dout.ps", "-D", "a.txt"});
  EXPECT_EQ(named.output, toStdout.output);
  EXPECT_FALSE(dir.exists("out.ps"));

  // A named file replaces an existing one; NUL discards.
  dir.write("out.ps", "old contents");
  EXPECT_EQ(runKav({"-Dout.ps", "a.txt"}).status, 0);
  EXPECT_EQ(dir.read("out.ps"), toStdout.output);
  // The device name is recognized in lower case too; otherwise a file called nul would appear.
  EXPECT_EQ(runKav({"-Dnul", "a.txt"}).status, 0);
  EXPECT_FALSE(dir.exists("nul"));
  expectRenders("out.ps");
}

TEST(EndToEnd, InputFilesThatCannotBeRead) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write("c.txt", "gamma\n");
  // The link points to nothing, so a directory listing finds the name but opening it fails.
  ASSERT_EQ(symlink("nowhere", "b.txt"), 0);  // listed, but cannot be opened
  RunResult run = runKav({"-Dout.ps", "*.txt"});
  EXPECT_EQ(run.status, 2);  // the print is incomplete
  std::string prefix = prefixOf(dir);
  EXPECT_EQ(run.error, kBanner + "Printing " + prefix + "a.txt\nFile " + prefix +
                           "b.txt could not be opened for reading.\nPrinting " + prefix +
                           "c.txt\n");
  std::vector<testing::PageImage> images =
      testing::pageImages(withoutCarriageReturns(dir.read("out.ps")));
  // Three names matched, but the one that did not open takes no page image, so gamma comes second.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1].body, Lines{"gamma"});
  expectRenders("out.ps");

  // Without any file that opens: comments, prolog and the first sheet's set-up, status 2.
  ASSERT_EQ(unlink("a.txt"), 0);
  ASSERT_EQ(unlink("c.txt"), 0);
  ASSERT_EQ(symlink("nowhere", "d.txt"), 0);
  run = runKav({"-Dout.ps", "*.txt"});
  EXPECT_EQ(run.status, 2);
  std::string document = withoutCarriageReturns(dir.read("out.ps"));
  EXPECT_TRUE(document.ends_with("rmoveto show } def\nPI PHm\n0.3 setlinewidth\n0 setgray\n"));
  EXPECT_EQ(document.find("showpage"), std::string::npos);
  expectRenders("out.ps");
}

// /proc/self/mem can be opened, but reading it from address 0 fails with an input/output error.
// This tells a failed read from a failed open: the "Printing" line appears first, and the file
// still gets an empty page image.
TEST(EndToEnd, ReadErrorsAreReportedAndTheRunGoesOn) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  // Both spellings are shown in the same DOS form, with the directories in capitals and the file
  // name as it is stored.
  const std::string mem = "C:\\PROC\\SELF\\mem";
  for (const char* name : {"c:\\proc\\self\\mem", "/proc/self/mem"}) {
    RunResult run = runKav({"-Dout.ps", name, "a.txt"});
    EXPECT_EQ(run.status, 2) << name;
    EXPECT_EQ(run.error, kBanner + "Printing " + mem + "\nFile " + mem +
                             " could not be read: Input/output error\nPrinting " + prefixOf(dir) +
                             "a.txt\n")
        << name;
    // The file takes its page image, which ends where its text ends.
    std::vector<testing::PageImage> images =
        testing::pageImages(withoutCarriageReturns(dir.read("out.ps")));
    ASSERT_EQ(images.size(), 2u) << name;
    EXPECT_EQ(images[0].body, Lines{}) << name;
    EXPECT_EQ(images[1].body, Lines{"alpha"}) << name;
    expectRenders("out.ps");
  }
  // The document goes to the standard output whole; an output that fails to close gives 255.
  RunResult toStdout = runKav({"-D", "/proc/self/mem", "a.txt"});
  EXPECT_EQ(toStdout.status, 2);
  EXPECT_EQ(toStdout.output, dir.read("out.ps"));
  if (access("/dev/full", W_OK) == 0) {
    // A failed output outranks a failed input: the same unreadable file alone would give 2.
    EXPECT_EQ(runKav({"-D/dev/full", "/proc/self/mem"}).status, 255);
  }
}

// Quotes may open and close anywhere in the name and are dropped, so the pieces of the third case
// join to "my dir/out.ps". In KAV_DEF they also keep the space from ending the option, and the -?
// after them is read as an option of its own.
TEST(EndToEnd, OutputNamesInQuotes) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  mkdir("my dir", 0755);
  // This copy from standard output is the reference: the name of the output must not change the
  // bytes.
  std::string document = runKav({"-D", "a.txt"}).output;
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string file;
  } cases[] = {
      {{"a.txt"}, {"KAV_DEF=-D\"q file.ps\" -?"}, "q file.ps"},
      {{"-?", "-D\"q file.ps\"", "a.txt"}, {}, "q file.ps"},
      {{"-?", "-Dmy\" \"dir/\"out.ps\"", "a.txt"}, {}, "my dir/out.ps"},
  };
  for (const Case& c : cases) {
    RunResult run = runKav(c.arguments, c.environment);
    EXPECT_EQ(run.status, 0) << c.file;
    EXPECT_EQ(dir.read(c.file), document) << c.file;
    // The option summary shows the name without its quotes.
    EXPECT_NE(run.output.find("\tD\tOutput Device (or file)  = " + c.file + "\n"),
              std::string::npos)
        << run.output;
    // Two cases write the same name, so the file is removed for the next one to have to create it.
    EXPECT_EQ(unlink(c.file.c_str()), 0);
  }
  EXPECT_FALSE(dir.exists("\"q file.ps\""));
}

// DIR fits both directories when case is ignored, and Dir is taken; the exact spelling dir selects
// the other. The message shows directories in capitals and could not tell them apart, so the
// printed text is checked.
TEST(EndToEnd, TheFileFoundIsTheFilePrinted) {
  TempDir dir;
  dir.write("Dir/f.txt", "from Dir\n");
  dir.write("dir/f.txt", "from dir\n");
  RunResult run = runKav({"-D", "DIR\\F.TXT"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("(from Dir) putl"), std::string::npos);
  EXPECT_EQ(run.error, kBanner + "Printing C:DIR\\f.txt\n");
  run = runKav({"-D", "dir/F.TXT"});
  EXPECT_NE(run.output.find("(from dir) putl"), std::string::npos);
}

// Options in KAV_DEF do not count as arguments: the usage screen still appears. The banner goes to
// both streams here, with the usage lines after it on standard output.
TEST(EndToEnd, UsageScreenWithoutArguments) {
  TempDir dir;
  RunResult run = runKav({}, {"KAV_DEF=-w90"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.error, kBanner);
  std::string expected = kBanner;
  for (const char* line : usageLines) expected += std::string(line) + "\n";
  EXPECT_EQ(run.output, expected);
}

TEST(EndToEnd, LargeArgumentsAndMany) {
  TempDir dir;
  dir.write("a.txt", "a\n");
  std::vector<std::string> arguments = {"-Dout.ps", "a.txt"};
  // Even numbers add the pattern x and odd ones a width, so 10,000 rounds give 5,000 patterns that
  // match no file.
  for (int i = 0; i < 10000; ++i) arguments.push_back(i % 2 ? "-w" + std::to_string(i) : "x");
  arguments.push_back("-HT\"" + std::string(100000, 't') + "\"");
  RunResult run = runKav(arguments);
  // Each of the 5,000 patterns x is reported; the document of a.txt is whole.
  EXPECT_EQ(run.status, 2);
  std::string missed = "\aFile " + prefixOf(dir) + "x not found.\n";
  size_t reports = 0;
  // The search resumes after the whole message just found, so each report is counted once.
  for (size_t at = run.error.find(missed); at != std::string::npos;
       at = run.error.find(missed, at + missed.size())) {
    ++reports;
  }
  EXPECT_EQ(reports, 5000u);
  std::string document = withoutCarriageReturns(dir.read("out.ps"));
  EXPECT_NE(document.find("(" + std::string(100000, 't') + ") putright GR\n"), std::string::npos);
  expectRenders("out.ps");
}

TEST(EndToEnd, OutputFailuresGiveStatus255) {
  TempDir dir;
  dir.write("a.txt", "a\n");
  std::string printed = kBanner + "Printing " + prefixOf(dir) + "a.txt\n";
  // /dev/full accepts an open and fails each write for lack of space. The check skips this part on
  // systems without it.
  if (access("/dev/full", W_OK) == 0) {
    RunResult run = runKav({"-D/dev/full", "a.txt"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.error,
              printed + "Output /dev/full could not be written: No space left on device\n");
  }
  // A spooler that fails, and one that works, found on the PATH (which holds nothing else, so
  // that no real spooler can be reached).
  mkdir("bin", 0755);
  // cat is called by its full path because the PATH given to kav holds nothing but this bin
  // directory. It reads all of the input first, so the failure that kav sees is the exit status 3
  // and not a closed pipe.
  dir.write("bin/lp", "#!/bin/sh\n/bin/cat > spooled.ps\nexit 3\n");
  chmod("bin/lp", 0755);
  std::string path = "PATH=" + dir.path() + "/bin";
  // Lpt1 goes to the spooler whatever its case, and the message repeats it as typed.
  RunResult failed = runKav({"-DLpt1", "a.txt"}, {path});
  EXPECT_EQ(failed.status, 255);
  EXPECT_EQ(failed.error, printed + "Output Lpt1 could not be written: lp exited with status 3\n");
  // A bare -D names the standard output, whatever name came before it.
  failed = runShell("exec \"$KAV\" -Dout.ps -D a.txt > /dev/full");
  EXPECT_EQ(failed.status, 255);
  EXPECT_EQ(failed.error,
            printed + "Output /dev/stdout could not be written: No space left on device\n");
  // This lp exits with 9 unless its first argument is -s, so status 0 below also shows that kav
  // passes that flag.
  dir.write("bin/lp", "#!/bin/sh\n[ \"$1\" = -s ] || exit 9\n/bin/cat > spooled.ps\n");
  // Without any -D the document goes to the spooler.
  RunResult run = runKav({"a.txt"}, {path});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("spooled.ps").substr(0, 13), "%!PS-Adobe-\r\n");
  // Without lp, lpr serves.
  ASSERT_EQ(rename("bin/lp", "bin/lpr"), 0);
  dir.write("bin/lpr", "#!/bin/sh\n/bin/cat > lpr.ps\n");
  EXPECT_EQ(runKav({"-dprn:", "a.txt"}, {path}).status, 0);
  EXPECT_EQ(dir.read("lpr.ps"), dir.read("spooled.ps"));
}

}  // namespace
}  // namespace kav
