// The defaults files: where the host keeps them, and runs of the built kav with the system's and
// the user's files, KAV_DEF on top, files that cannot be read and files that hold bad input.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/config_files.h"
#include "settings/screens.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::runKav;
using testing::RunResult;
using testing::runShell;
using testing::TempDir;
using Lines = std::vector<std::string>;

// The environment is a parameter, so none of these files has to exist. Paths come in the order of
// application, weakest first. With XDG_CONFIG_DIRS=/a:/b:/a and XDG_CONFIG_HOME=/a, the reversed
// list followed by the user's directory is /a, /b, /a, /a; keeping only the last of equal ones
// leaves /b, /a.
TEST(DefaultsFilePaths, FollowTheBaseDirectoryRules) {
  struct Case {
    Lines environment;
    Lines paths;
  } cases[] = {
      {{}, {"/etc/xdg/kav/defaults"}},
      {{"HOME=/home/u"}, {"/etc/xdg/kav/defaults", "/home/u/.config/kav/defaults"}},
      {{"HOME=/home/u/", "XDG_CONFIG_DIRS="},
       {"/etc/xdg/kav/defaults", "/home/u/.config/kav/defaults"}},
      {{"HOME=/", "XDG_CONFIG_HOME=/cfg/"}, {"/etc/xdg/kav/defaults", "/cfg/kav/defaults"}},
      // Empty and relative values are ignored; the first directory listed is applied last.
      {{"HOME=/home/u", "XDG_CONFIG_HOME=", "XDG_CONFIG_DIRS=/a:/b/"},
       {"/b/kav/defaults", "/a/kav/defaults", "/home/u/.config/kav/defaults"}},
      {{"HOME=home", "XDG_CONFIG_HOME=rel", "XDG_CONFIG_DIRS=:rel:/a::"}, {"/a/kav/defaults"}},
      // The same file twice is applied once, at the later place.
      {{"XDG_CONFIG_HOME=/a", "XDG_CONFIG_DIRS=/a:/b:/a"}, {"/b/kav/defaults", "/a/kav/defaults"}},
      // The first entry of a name counts, as for any lookup of a variable.
      {{"XDG_CONFIG_DIRS=/a", "XDG_CONFIG_DIRS=/b", "XDG_CONFIG_DIRSX=/c"}, {"/a/kav/defaults"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(defaultsFilePaths(c.environment), c.paths) << ::testing::PrintToString(c.environment);
  }
}

// The summary lines that the table's cases look at.
std::string tabs(int interval) {
  // The text must match the summary's line to the letter. The line end belongs to it: without it a
  // search for an interval of 3 would also find 30.
  return "\tT\tTab stops interval       = " + std::to_string(interval) + "\n";
}
std::string font(const std::string& name) {
  return "\tF\tFont name                = " + name + "\n";
}
std::string title(const std::string& text) {
  return "\tHT\t  \"    title string      = " + text + "\n";
}

/// `text` with every "$D" replaced by `directory`.
std::string expand(std::string text, const std::string& directory) {
  // The search goes on from the start of the inserted text, so the directory must not itself
  // contain "$D". The 2 is the length of that mark.
  for (size_t at = text.find("$D"); at != std::string::npos; at = text.find("$D", at)) {
    text.replace(at, 2, directory);
  }
  return text;
}

/// The loader's messages of a run: what it wrote to the error stream before the banner.
std::string messagesOf(const RunResult& run) {
  // The banner begins with the text searched for, so a run without messages gives an empty string.
  // A run that fails before the banner has no such text: find returns npos and the whole error
  // stream is the result.
  return run.error.substr(0, run.error.find(" KAV -- "));
}

TEST(DefaultsFiles, SystemAndUserFilesBeforeKavDef) {
  struct Case {
    const char* name;
    // The text is a std::string because it may hold NUL bytes. The case with NUL bytes passes the
    // length 18, which is its 17 characters and the literal's own terminator; without a length the
    // string would stop after "-T3".
    std::vector<std::pair<std::string, std::string>> files;  // name in the test directory, text
    Lines environment;  // "$D" is the test directory; without any: the two below
    Lines arguments;
    int status;
    std::string messages;
    // Empty for the failing cases, which print no summary.
    Lines summary;  // lines the option summary holds
  };
  const Lines kFiles = {"XDG_CONFIG_DIRS=$D/system", "XDG_CONFIG_HOME=$D/user"};
  // -DNUL keeps the document off the standard output, so -? prints the summary there, where the
  // checks look for it. With a bare -D it would go to the error stream.
  const Lines kRun = {"-DNUL", "-?", "a.txt"};
  // Later files override flag by flag, not as a whole: of the two system directories, "two" is
  // applied first with -T3 -FT, then "one" with -T2, which leaves interval 2 and Times-Roman. In
  // the cycle, -Xa applies KAV_DEFA, its -Xb applies KAV_DEFB, and the -Xa there comes back to
  // KAV_DEFA, the name in the message.
  const Case cases[] = {
      {"no file", {}, kFiles, kRun, 0, "", {tabs(8), font("Courier")}},
      {"the system file", {{"system/kav/defaults", "-T4\n"}}, kFiles, kRun, 0, "", {tabs(4)}},
      {"the user file", {{"user/kav/defaults", "-FH"}}, kFiles, kRun, 0, "", {font("Helvetica")}},
      {"both, the user's last",
       {{"system/kav/defaults", "-T4 -FT\n"}, {"user/kav/defaults", "-FH\n"}},
       kFiles,
       kRun,
       0,
       "",
       {tabs(4), font("Helvetica")}},
      {"two system directories, the first listed wins",
       {{"one/kav/defaults", "-T2\n"}, {"two/kav/defaults", "-T3 -FT\n"}},
       {"XDG_CONFIG_DIRS=$D/one:$D/two"},
       kRun,
       0,
       "",
       {tabs(2), font("Times-Roman")}},
      {"KAV_DEF and the command line on top",
       {{"system/kav/defaults", "-T4 -FT -HTsystem\n"}, {"user/kav/defaults", "-T5 -FH\n"}},
       {"XDG_CONFIG_DIRS=$D/system", "XDG_CONFIG_HOME=$D/user", "KAV_DEF=-T6"},
       {"-DNUL", "-?", "-HTline", "a.txt"},
       0,
       "",
       {tabs(6), font("Helvetica"), title("line")}},
      {"the user file under HOME, relative directories ignored",
       {{"home/.config/kav/defaults", "-T3\n"}, {"kav/defaults", "-FH\n"}},
       {"HOME=$D/home", "XDG_CONFIG_HOME=.", "XDG_CONFIG_DIRS=."},
       kRun,
       0,
       "",
       {tabs(3), font("Courier")}},
      {"comments, blank lines, MS-DOS line ends and a byte order mark",
       {{"user/kav/defaults",
         "\xEF\xBB\xBF# -T2\r\n\r\n   \t# -FT\r\n-T5 -FH # after a flag, no flag\r\n#"}},
       kFiles,
       kRun,
       0,
       "",
       {tabs(5), font("Helvetica")}},
      {"a title on the next line",
       {{"user/kav/defaults", "-HT\n# note\nTwo words\n"}},
       kFiles,
       kRun,
       0,
       "",
       {title("Two words")}},
      // A title left waiting at the file's end does not take the file to print.
      {"a bare title at the end",
       {{"user/kav/defaults", "-HT"}},
       kFiles,
       kRun,
       0,
       "",
       {title("(no title)")}},
      {"NUL bytes end lines",
       {{"user/kav/defaults", std::string("-T3\0-FH\0\0-HT\"a\0b\"", 18)}},
       kFiles,
       kRun,
       0,
       "",
       {tabs(3), font("Helvetica"), title("a")}},
      {"a directory in place of a file",
       {{"system/kav/defaults/x", ""}, {"user/kav/defaults", "-T3\n"}},
       kFiles,
       kRun,
       0,
       "\aDefaults $D/system/kav/defaults could not be read: Is a directory\n",
       {tabs(3)}},
      {"a file of 10 MB",
       {{"user/kav/defaults", std::string(10 << 20, '-')}},
       kFiles,
       kRun,
       0,
       "\aDefaults $D/user/kav/defaults could not be read: File too large\n",
       {tabs(8)}},
      {"XDG_CONFIG_HOME naming a file",
       {{"plain", "-T3\n"}},
       {"XDG_CONFIG_HOME=$D/plain"},
       kRun,
       0,
       "",
       {tabs(8)}},
      {"an invalid flag is a warning",
       {{"user/kav/defaults", "-Zap -T3\n"}},
       kFiles,
       kRun,
       0,
       "\aInvalid flag \"-Zap\" ignored\n",
       {tabs(3)}},
      {"a bad flag fails as in KAV_DEF",
       {{"system/kav/defaults", "-T4\n-BX -T5\n-T6\n"}, {"user/kav/defaults", "-T7\n"}},
       kFiles,
       kRun,
       1,
       "\aIllegal -B option (X) - Must be N, P or S\n",
       {}},
      {"a bad flag before the usage screen",
       {{"user/kav/defaults", "-OX\n"}},
       kFiles,
       {},
       1,
       "\aIllegal -O option (X) - Must be P or L\n",
       {}},
      {"-X applies a variable",
       {{"user/kav/defaults", "-Xwide\n"}},
       {"XDG_CONFIG_HOME=$D/user", "KAV_DEFWIDE=-T3"},
       kRun,
       0,
       "",
       {tabs(3)}},
      {"a -X cycle",
       {{"user/kav/defaults", "-T3 -Xa\n"}},
       {"XDG_CONFIG_HOME=$D/user", "KAV_DEFA=-Xb", "KAV_DEFB=-Xa"},
       kRun,
       1,
       "\aEnvironment string KAV_DEFA calls itself through -X\n",
       {}},
      {"-D naming a directory",
       {{"user/kav/defaults", "-D$D/out\n"}, {"out/x", ""}},
       kFiles,
       {"a.txt"},
       1,
       "Output $D/out could not be opened for writing.\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that no defaults file of one case is found by the next.
    TempDir dir;
    dir.write("a.txt", "alpha\n");
    // The contents are expanded too, since a defaults file may name the test directory itself, as
    // "-D$D/out" does.
    for (const auto& [name, text] : c.files) dir.write(name, expand(text, dir.path()));
    Lines environment;
    for (const std::string& entry : c.environment) environment.push_back(expand(entry, dir.path()));
    RunResult run = runKav(c.arguments, environment);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(messagesOf(run), expand(c.messages, dir.path()));
    // A failing run must leave the standard output empty even where its arguments ask for the
    // summary with -?.
    if (c.status != 0) {
      EXPECT_EQ(run.output, "");
    }
    // Only the case with -D naming a directory has "out". Its x must stay the one entry, so the
    // failed opening may leave no new file there.
    if (dir.exists("out")) {
      EXPECT_EQ(testing::entriesOf("out"), Lines{"x"});
    }
    for (const std::string& line : c.summary) {
      EXPECT_NE(run.output.find(line), std::string::npos) << line << "in\n" << run.output;
    }
  }
}

TEST(DefaultsFiles, WithoutFlagsInThemEveryRunIsAsBefore) {
  TempDir dir;
  dir.write("a.txt", "alpha\tbeta\n");
  dir.write("system/kav/defaults", "# nothing but comments\n\n  # and blanks\n");
  dir.write("user/kav/defaults", "");
  Lines environment = {"XDG_CONFIG_DIRS=" + dir.path() + "/system",
                       "XDG_CONFIG_HOME=" + dir.path() + "/user"};
  // In the first set the document goes to the standard output and the summary to the error stream,
  // so the two comparisons below cover both.
  for (const Lines& arguments : {Lines{"-D", "-?", "a.txt"}, Lines{"-D", "-S", "-EU", "a.txt"}}) {
    // This run also needs XDG_CONFIG_DIRS: when it is unset, the path falls back to /etc/xdg, and
    // a defaults file of the host could change the result. The directory "none" does not exist.
    RunResult plain = runKav(arguments, {"XDG_CONFIG_DIRS=" + dir.path() + "/none"});
    RunResult withFiles = runKav(arguments, environment);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(withFiles.status, 0);
    // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing two whole documents.
    EXPECT_TRUE(withFiles.output == plain.output);
    EXPECT_EQ(withFiles.error, plain.error);
  }
}

TEST(DefaultsFiles, ASmallStackReadsThem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized build needs more stack than the limit here";
#endif
  // A stack of 32 KiB (ulimit -s 32) is enough for a run without the files, so it must be
  // enough with them.
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write("user/kav/defaults", "-T3\n");
  // The comparison run gets -T3 as an argument instead. Its XDG_CONFIG_HOME is the test directory
  // itself, one level above "user", so it does not find the file written there.
  RunResult plain = runShell("exec \"$KAV\" -D -T3 a.txt", {"XDG_CONFIG_HOME=" + dir.path()});
  ASSERT_EQ(plain.status, 0);
  // The limit set by ulimit stays in force through exec, so it holds for kav and not just for the
  // shell. With && a limit that cannot be set fails the test.
  RunResult run = runShell("ulimit -s 32 && exec \"$KAV\" -D a.txt",
                           {"XDG_CONFIG_HOME=" + dir.path() + "/user"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_TRUE(run.output == plain.output);
}

TEST(DefaultsFiles, TheScreensReadNoDefaultsFile) {
  TempDir dir;
  // -BX makes a run fail with a message, so status 0 and an empty error stream below show that the
  // file was not applied.
  dir.write("user/kav/defaults", "-BX\n");
  Lines environment = {"XDG_CONFIG_HOME=" + dir.path() + "/user"};
  RunResult help = runKav({"--help"}, environment);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.error, "");
  EXPECT_EQ(help.output, runKav({"--help"}).output);
  RunResult version = runKav({"-Dout.ps", "--version"}, environment);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, bannerText());
  EXPECT_EQ(version.error, "");
}

TEST(DefaultsFiles, AFileTheUserMayNotReadIsReportedAndPassedOver) {
  // As root every file can be read: the run is nobody's.
  umask(022);
  TempDir dir;
  // Another user must be able to pass through the test directory to reach the files in it. The
  // directories made below it get their access from the umask, which is therefore set before they
  // are created.
  chmod(dir.path().c_str(), 0755);
  dir.write("a.txt", "alpha\n");
  dir.write("system/kav/defaults", "-T4\n");
  dir.write("user/kav/defaults", "-T3\n");
  // Only the user's file is closed to others; the system's stays readable, so its interval of 4
  // has to be in the summary.
  chmod("user/kav/defaults", 0600);
  RunResult run = runShell(
      "exec " + testing::kAsNobody + "'" + testing::kavForEveryUser() + "' -DNUL -? a.txt",
      {"XDG_CONFIG_DIRS=" + dir.path() + "/system", "XDG_CONFIG_HOME=" + dir.path() + "/user"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(messagesOf(run), "\aDefaults " + dir.path() +
                                 "/user/kav/defaults could not be read: Permission denied\n");
  EXPECT_NE(run.output.find(tabs(4)), std::string::npos) << run.output;
}

}  // namespace
}  // namespace kav
