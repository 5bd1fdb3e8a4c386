// Loading a configuration: directory prefixes of file patterns, the file list with its limit,
// the environment before the arguments, and the checks before the output is opened.

#include "app/configuration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/flags.h"
#include "settings/print_settings.h"
#include "settings/screens.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::CapturedConsole;
using testing::prefixOf;
using testing::TempDir;

/// The directory as the prefix shows it: `\` separators, upper case, no leading separator.
std::string asPrefixDirectory(const std::string& hostPath) {
  std::string text;
  // The first character is dropped as the leading separator, so the path must be absolute and not
  // empty: "/tmp/Ab" becomes "TMP\AB".
  for (char c : hostPath.substr(1)) text += c == '/' ? '\\' : static_cast<char>(toupper(c));
  return text;
}

TEST(SplitDirectory, PatternsAgainstDriveCInWork) {
  TempDir dir;
  mkdir("work", 0755);
  ASSERT_EQ(chdir("work"), 0);
  std::string work = "C:\\" + asPrefixDirectory(dir.path()) + "\\WORK\\";

  struct Case {
    const char* pattern;
    std::string prefix;
    const char* messages;
  } cases[] = {
      {"*.c", work, ""},
      {"b:*.txt", "B:\\", "getcurdir: No such device\n"},
      {"..\\src\\*.c", "C:..\\SRC\\", ""},
      {"c:\\x\\y.txt", "C:\\X\\", ""},
      {"readme", work, ""},
      {"src/*.c", "C:SRC\\", ""},
      {"/tmp/a.txt", "C:\\TMP\\", ""},
      {"a:b:c", work, ""},
      {"c:*.c", work, ""},
      {"C:\\", "C:\\", ""},
      {"d:\\x/y\\*.c", "D:\\X\\Y\\", ""},
      {"sub\\dir/", "C:SUB\\DIR\\", ""},
  };
  for (const Case& c : cases) {
    CapturedConsole console;
    EXPECT_EQ(splitDirectory(c.pattern), c.prefix) << c.pattern;
    EXPECT_EQ(console.error, c.messages) << c.pattern;
  }

  // At the root the directory's own separator is also the closing one, so the prefix must not end
  // in two.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(splitDirectory("*.c"), "C:\\");
}

TEST(SplitDirectory, UnreadableCurrentDirectoryGivesTheRoot) {
  TempDir dir;
  mkdir("gone", 0755);
  ASSERT_EQ(chdir("gone"), 0);
  // The directory is removed through its absolute path while the process still stands in it.
  // Asking for the current directory then fails with ENOENT, which is the message checked below.
  ASSERT_EQ(rmdir((dir.path() + "/gone").c_str()), 0);
  CapturedConsole console;
  EXPECT_EQ(splitDirectory("*.c"), "C:\\");
  EXPECT_EQ(console.error, "getcurdir: No such file or directory\n");
}

// Calls loadConfiguration inside the test process. Apart from the outcome, results are read from
// printSettings and fileList, which lie outside the fixture, and messages gather in console_ until
// a test clears them.
class LoadConfiguration : public ::testing::Test {
 protected:
  // savedEnvironment outlives the fixture, so entries left in it would reach the next test in the
  // same process.
  void TearDown() override { savedEnvironment.clear(); }

  LoadOutcome outcome(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {}) {
    // loadConfiguration is handed only the arguments and the place for the output, so the
    // environment has to be set here before the call.
    savedEnvironment = environment;
    std::vector<std::string> all = {"kav"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The output opened is kept to the process's end, as a run keeps it to the run's.
    static std::vector<std::unique_ptr<DocumentWriter>> outputs;
    std::unique_ptr<DocumentWriter> output;
    LoadOutcome loaded = loadConfiguration(all, output);
    // Without this move the writer would be destroyed on return. A load that opened no output
    // leaves the pointer null and adds nothing.
    if (output) outputs.push_back(std::move(output));
    return loaded;
  }

  // kDone and kFailed both give false here; a test that must tell a screen from a failure calls
  // outcome() instead.
  bool load(const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment = {}) {
    return outcome(arguments, environment) == LoadOutcome::kReady;
  }

  std::vector<std::string> listed() const {
    std::vector<std::string> paths;
    for (const FileEntry& entry : fileList.entries)
      paths.push_back(entry.directoryPrefix + entry.fileName);
    return paths;
  }

  TempDir dir_;
  CapturedConsole console_;
};

TEST_F(LoadConfiguration, EveryPatternListsItsMatchesInOrder) {
  dir_.write("a.c", "a\n");
  dir_.write("b.c", "b\n");
  dir_.write("src/z.c", "z\n");
  // "*.c" and "*.C" match the same two files, which are listed again and not merged. "nothing*"
  // costs a message but does not fail the load.
  ASSERT_TRUE(load({"-DNUL", "*.c", "nothing*", "*.C", "SRC/*.c", "-?"}));
  std::string here = "C:\\" + asPrefixDirectory(dir_.path()) + "\\";
  EXPECT_EQ(listed(), (std::vector<std::string>{here + "a.c", here + "b.c", here + "a.c",
                                                here + "b.c", "C:SRC\\z.c"}));
  // The two equal patterns give four entries, so this one has index 4. Its prefix shows "SRC" in
  // upper case, while hostPath keeps the spelling on the disk.
  EXPECT_EQ(fileList.entries[4].hostPath, "src/z.c");
  EXPECT_EQ(console_.error, "\aNo file matches " + here + "nothing*.\n");
  EXPECT_TRUE(fileList.patternMissed);
}

TEST_F(LoadConfiguration, EnvironmentEntriesComeFirstInEnvironmentOrder) {
  dir_.write("a.txt", "a\n");
  ASSERT_TRUE(load({"-DNUL", "a.txt"},
                   {"MYKAV_DEF=-t5", "KAV_DEFWIDE=-w132", "KAV_DEF=-w90 -?", "X=KAV_DEF=-t3"}));
  EXPECT_EQ(printSettings.lineWidth, 90);
  EXPECT_EQ(printSettings.tabInterval, 8);  // neither MYKAV_DEF nor X is KAV_DEF
  EXPECT_TRUE(printSettings.widthGiven);
  EXPECT_FALSE(printSettings.lengthGiven);
  EXPECT_NE(console_.output.find("Characters per line      = 90"), std::string::npos);
}

TEST_F(LoadConfiguration, LengthDrivesWhenNeitherWasGiven) {
  dir_.write("a.txt", "a\n");
  ASSERT_TRUE(load({"-D", "a.txt"}));
  // Neither flag was given, so the load itself sets lengthGiven; in the test above -w90 leaves it
  // false.
  EXPECT_TRUE(printSettings.lengthGiven);
  EXPECT_FALSE(printSettings.widthGiven);
}

TEST_F(LoadConfiguration, BareTitleTakesTheNextArgumentWhateverItIs) {
  dir_.write("a.c", "a\n");
  ASSERT_TRUE(load({"-D", "-HT", "*.c", "a.c"}));
  // Taken as the title, "*.c" is not a pattern as well; otherwise it would list a.c once more and
  // the count would be 2.
  EXPECT_EQ(*printSettings.headerTitle, "*.c");
  EXPECT_EQ(fileList.fileCount(), 1);
  ASSERT_TRUE(load({"-D", "a.c", "-HT", "-W50"}));
  EXPECT_EQ(*printSettings.headerTitle, "-W50");
  EXPECT_FALSE(printSettings.widthGiven);
  ASSERT_TRUE(load({"-Dout.ps", "-D", "a.c"}, {"KAV_DEF=-HT"}));  // the title waits in KAV_DEF
  // The first argument is used up as the title, so the output is chosen by the bare -D after it.
  EXPECT_EQ(*printSettings.headerTitle, "-Dout.ps");
}

TEST_F(LoadConfiguration, FourHundredNinetyNineFilesAndNoMore) {
  // The names run from f1000 to f1498, all matched by "f*"; f9999 below is the 500th.
  for (int i = 0; i < 499; ++i) dir_.write("f" + std::to_string(1000 + i), "");
  ASSERT_TRUE(load({"-D", "f*"}));
  EXPECT_EQ(fileList.fileCount(), 499);
  dir_.write("f9999", "");
  EXPECT_FALSE(load({"-D", "f*", "-?"}));
  EXPECT_EQ(console_.error, "Too many files qualified.\n");
  EXPECT_EQ(console_.output, "");  // no summary after a failure
}

TEST_F(LoadConfiguration, FailuresBeforeTheOutputIsOpened) {
  dir_.write("a.txt", "a\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string messages;
  } cases[] = {
      {{"-Dout.ps"}, "No files found.\n"},
      {{"-Dout.ps", "none.*"},
       "\aNo file matches " + prefixOf(dir_) + "none.*.\nNo files found.\n"},
      {{"-Dout.ps", "-Bx", "a.txt"}, "\aIllegal -B option (x) - Must be N, P or S\n"},
      {{"-Dout.ps", "-MT6", "-MB5", "a.txt"}, "Margins leave no room for page images.\n"},
      {{"-Dout.ps", "-ML8.5", "a.txt"}, "Margins leave no room for page images.\n"},
      {{"-Dout.ps", "-MI1e999", "-I2", "a.txt"}, "Margins leave no room for page images.\n"},
      {{"-Dout.ps", "-MI1e999", "a.txt"}, "Margins leave no room for page images.\n"},
      {{"-Dnodir/out.ps", "a.txt"}, "Output nodir/out.ps could not be opened for writing.\n"},
      {{"-D.", "a.txt"}, "Output . could not be opened for writing.\n"},
  };
  for (const Case& c : cases) {
    console_.error.clear();
    EXPECT_EQ(outcome(c.arguments), LoadOutcome::kFailed) << c.arguments.back();
    EXPECT_EQ(console_.error, c.messages) << c.arguments.back();
    // Opening out.ps for writing would have created it, so its absence shows that the load failed
    // before that step.
    EXPECT_FALSE(dir_.exists("out.ps")) << c.arguments.back();
  }
}

TEST_F(LoadConfiguration, SummaryComesBeforeNoFilesFound) {
  // "-?" alone is still an argument, so no usage screen appears: the summary is printed and the
  // load then fails for want of files. With too many files, by contrast, there is no summary.
  EXPECT_FALSE(load({"-?"}));
  EXPECT_EQ(console_.error, "No files found.\n");
  EXPECT_EQ(console_.output.substr(0, 20), "--------------------");
}

/// The standard output sent to /dev/null while the object lives, so that the usage screen sees
/// no terminal and never waits for a key.
class StandardOutputAway {
 public:
  // saved_ is a second descriptor for the original standard output. The dup2 below replaces
  // descriptor 1, and without this copy the destructor could not bring it back.
  StandardOutputAway() : saved_(dup(STDOUT_FILENO)) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~StandardOutputAway() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

TEST_F(LoadConfiguration, ScreensEndTheRunInsteadOfADocument) {
  StandardOutputAway away;
  std::string usage = bannerText();
  for (const char* line : usageLines) usage += std::string(line) + "\n";

  // Without arguments: KAV_DEF first, then the usage screen, its banner also on the error
  // stream when the standard output is no terminal.
  EXPECT_EQ(outcome({}, {"KAV_DEF=-w90 -Zz"}), LoadOutcome::kDone);
  EXPECT_EQ(console_.output, usage);
  EXPECT_EQ(console_.error, "\aInvalid flag \"-Zz\" ignored\n" + bannerText());
  console_.output.clear();
  console_.error.clear();
  // A bad option value in KAV_DEF ends the load before the usage screen, whereas the unknown flag
  // -Zz above only gave a warning.
  EXPECT_EQ(outcome({}, {"KAV_DEF=-Hq"}), LoadOutcome::kFailed);
  EXPECT_EQ(console_.output, "");
  EXPECT_EQ(console_.error, "\aInvalid -h option (q)\n");

  // --help and --version before the environment and every other argument.
  std::string help = helpText();
  // KAV_DEF=-Hq fails a load, as just shown, so kDone without a message proves that the
  // environment was not applied. When both screens are asked for, the one named first is shown.
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"--help"}, help},
      {{"-Bx", "none.*", "--help", "--version"}, help},
      {{"-?", "--version", "-"}, bannerText()},
  };
  for (const Case& c : cases) {
    console_.output.clear();
    console_.error.clear();
    EXPECT_EQ(outcome(c.arguments, {"KAV_DEF=-Hq"}), LoadOutcome::kDone) << c.arguments[0];
    EXPECT_EQ(console_.output, c.output) << c.arguments[0];
    EXPECT_EQ(console_.error, "") << c.arguments[0];
  }
}

TEST_F(LoadConfiguration, ALoneMinusListsTheStandardInputInItsPlace) {
  dir_.write("a.txt", "a\n");
  ASSERT_TRUE(load({"-D", "-", "a.txt", "-"}));
  ASSERT_EQ(fileList.fileCount(), 3);
  for (int i : {0, 2}) {
    const FileEntry& entry = fileList.entries[static_cast<size_t>(i)];
    EXPECT_TRUE(entry.standardInput);
    EXPECT_EQ(entry.directoryPrefix, "");
    EXPECT_EQ(entry.fileName, "(standard input)");
  }
  EXPECT_FALSE(fileList.entries[1].standardInput);

  // It counts toward the 499 files.
  std::vector<std::string> arguments(500, "-");
  // Each "-" makes an entry of its own, so these 500 pass the limit by one without any file on the
  // disk.
  arguments.push_back("-D");
  EXPECT_EQ(outcome(arguments), LoadOutcome::kFailed);
  EXPECT_EQ(console_.error, "Too many files qualified.\n");
}

}  // namespace
}  // namespace kav
