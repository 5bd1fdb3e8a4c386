// The host file system as drive C: wildcards, the search with its attribute rule and byte
// order, and case-insensitive path resolution.

#include "platform/host_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/test_support.h"

namespace kav {
namespace {

using testing::TempDir;

// Checks how DOS-style names and patterns find files on a case-sensitive host. Pattern matching is
// tested alone on plain strings; the search, current directory and path resolution run against
// real files in a temporary directory. TempDir becomes the working directory, so it has to be
// constructed before any relative name is used. Expected lists are in byte order, where capitals
// come before "_" and "_" before small letters.
std::vector<std::string> namesFound(const std::string& pattern) {
  std::vector<std::string> names;
  for (const FoundFile& file : findMatchingFiles(pattern)) names.push_back(file.name);
  return names;
}

using Names = std::vector<std::string>;

// The less obvious rows: "*.*" and "x.*" also match names with no dot, so README and x pass while
// xy does not, and square brackets are ordinary characters.
TEST(WildcardMatches, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.c", "main.c", true},   {"*.c", "MAIN.C", true},   {"*.C", "main.c", true},
      {"*.c", "main.cc", false}, {"*.c", "main", false},    {"?.c", "a.c", true},
      {"?.c", "ab.c", false},    {"*", "anything.x", true}, {"*.*", "README", true},
      {"*.*", "a.b.c", true},    {"a*.*", "abc", true},     {"a*.*", "bcd", false},
      {"r*e", "readme", true},   {"r*e", "readmex", false}, {"*a*b*", "xxaxxbxx", true},
      {"*.txt", ".txt", true},   {"x.*", "x", true},        {"x.*", "xy", false},
      {"[a].c", "[a].c", true},  {"a", "A", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

TEST(FindMatchingFiles, ListsFilesInByteOrderAndNothingElse) {
  TempDir dir;
  for (const char* name : {"b", "B", "a", "_", "x.c", "y.C", "note.txt", ".hidden", ".h.c"}) {
    dir.write(name, "text\n");
  }
  // dir.c fits "*.c" by name, so its absence from the results shows that the entry's type counts
  // too.
  mkdir("sub", 0755);
  mkdir("dir.c", 0755);
  // Links are judged by their target: one to a file is listed, one to a directory is not, and one
  // whose target is missing is listed.
  ASSERT_EQ(symlink("x.c", "link.c"), 0);
  ASSERT_EQ(symlink("sub", "linkdir.c"), 0);
  ASSERT_EQ(symlink("missing", "dangling.c"), 0);
  chmod("note.txt", 0444);

  EXPECT_EQ(namesFound("*"),
            (Names{"B", "_", "a", "b", "dangling.c", "link.c", "note.txt", "x.c", "y.C"}));
  // .h.c ends in .c yet is left out because it is hidden; y.C is found despite its capital.
  EXPECT_EQ(namesFound("*.c"), (Names{"dangling.c", "link.c", "x.c", "y.C"}));
  EXPECT_EQ(namesFound("*.*"), namesFound("*"));
  EXPECT_EQ(namesFound("?"), (Names{"B", "_", "a", "b"}));
  EXPECT_EQ(namesFound("NOTE.TXT"), (Names{"note.txt"}));  // read-only files match
  EXPECT_EQ(namesFound(".hidden"), Names{".hidden"});      // a hidden entry named whole
  EXPECT_EQ(namesFound(".HIDDEN"), Names{".hidden"});
  EXPECT_EQ(namesFound(".h*"), Names{});  // never matched by a wildcard
  EXPECT_EQ(namesFound("?hidden"), Names{});
  EXPECT_EQ(namesFound("sub"), Names{});  // a directory lists nothing
  EXPECT_EQ(namesFound("sub\\"), Names{});
  EXPECT_EQ(namesFound("dir.c"), Names{});
  EXPECT_EQ(namesFound("missing"), Names{});
  EXPECT_EQ(namesFound("s*\\*"), Names{});  // wildcards only in the last part
  EXPECT_EQ(namesFound("d:*"), Names{});    // there is only drive C
  EXPECT_EQ(namesFound("c:*.C"), namesFound("*.c"));
}

TEST(FindMatchingFiles, ExactSpellingFirstThenFirstInByteOrder) {
  TempDir dir;
  dir.write("Dir/f.txt", "upper\n");
  dir.write("dir/f.txt", "lower\n");
  dir.write("dir/F.TXT", "lower, upper name\n");
  dir.write("readme.txt", "r\n");

  // Gives the host path of a sole match, otherwise the count in angle brackets, so none or several
  // cannot pass for a path and the failure shows how many there were.
  auto only = [](const std::string& pattern) {
    std::vector<FoundFile> found = findMatchingFiles(pattern);
    return found.size() == 1 ? found[0].hostPath : "<" + std::to_string(found.size()) + ">";
  };
  EXPECT_EQ(only("README.TXT"), "readme.txt");
  // dir and Dir both exist; the exact spelling wins although Dir sorts first.
  EXPECT_EQ(only("dir\\f.txt"), "dir/f.txt");
  EXPECT_EQ(only("Dir/f.txt"), "Dir/f.txt");
  EXPECT_EQ(only("DIR\\f.txt"), "Dir/f.txt");  // neither spelled exactly: "Dir" sorts first
  // No entry is spelled F.txt, so byte order decides between F.TXT and f.txt.
  EXPECT_EQ(only("dir\\F.txt"), "dir/F.TXT");
  // A wildcard lists both spellings, where a name written out gives just one.
  EXPECT_EQ(namesFound("dir\\f.*"), (Names{"F.TXT", "f.txt"}));

  // Names of few letters are found by trying their spellings, longer ones in the directory's
  // listing: the same rule either way, also after the directory changed.
  for (const char* name : {"aB.c", "Ab.c", "readme.text", "Readme.text"}) dir.write(name, "x");
  EXPECT_EQ(only("ab.C"), "Ab.c");
  EXPECT_EQ(only("README.TEXT"), "Readme.text");
  // README.text sorts ahead of Readme.text because "E" comes before "e", so the answer must change
  // with the new file, and again once both are deleted. A directory listing kept from before would
  // give a stale name.
  dir.write("README.text", "x");
  EXPECT_EQ(only("readme.TEXT"), "README.text");
  ASSERT_EQ(unlink("README.text"), 0);
  ASSERT_EQ(unlink("Readme.text"), 0);
  EXPECT_EQ(only("README.TEXT"), "readme.text");
  EXPECT_EQ(only("NOT.HERE"), "<0>");
  EXPECT_EQ(only("NOT.THERE.EITHER"), "<0>");

  // A drive letter may stand before a path with forward slashes; the result is the host path
  // without it.
  std::string absolute = "C:" + dir.path() + "/dir/f.txt";
  EXPECT_EQ(only(absolute), dir.path() + "/dir/f.txt");
}

TEST(CurrentDirectory, IsTheWorkingDirectoryOfDriveC) {
  TempDir dir;
  mkdir("Work", 0755);
  ASSERT_EQ(chdir("Work"), 0);
  std::string directory;
  int error = 0;
  // Drives are numbered differently in the two calls: C is 3 here, but 2 in what currentDrive
  // returns.
  ASSERT_TRUE(currentDirectory(3, directory, error));
  // The expected form has no leading separator and uses backslashes: /tmp/x/Work becomes
  // tmp\x\Work.
  std::string expected = dir.path().substr(1) + "/Work";
  for (char& c : expected) c = c == '/' ? '\\' : c;
  EXPECT_EQ(directory, expected);

  EXPECT_FALSE(currentDirectory(2, directory, error));
  EXPECT_EQ(error, ENODEV);
  EXPECT_EQ(currentDrive(), 2);
}

TEST(ResolveHostPath, DirectoriesMatchAnyCaseOutputNamesStayAsWritten) {
  TempDir dir;
  dir.write("Out/old.ps", "x");
  std::string host;
  // The flag decides whether the last part is looked up. With false, OLD.PS stays as typed
  // although old.ps exists; with true it becomes old.ps. The directory is matched to Out either
  // way.
  ASSERT_TRUE(resolveHostPath("out\\OLD.PS", false, host));
  EXPECT_EQ(host, "Out/OLD.PS");
  ASSERT_TRUE(resolveHostPath("out\\OLD.PS", true, host));
  EXPECT_EQ(host, "Out/old.ps");
  EXPECT_FALSE(resolveHostPath("nothere\\a.ps", false, host));
  EXPECT_FALSE(resolveHostPath("e:a.ps", false, host));
  // Succeeds although a.ps does not exist: with false, only a missing directory or another drive
  // makes the calls here fail.
  ASSERT_TRUE(resolveHostPath("c:a.ps", false, host));
  EXPECT_EQ(host, "a.ps");
}

}  // namespace
}  // namespace kav
