// Replacing an output file: the document takes the target's place only when it is complete, in
// one step or copied into the existing file; the earlier file survives every failure; what the
// user may not write is refused; names of open descriptors, devices, links and directories.
// Permission cases run as the unprivileged user nobody, as the suite runs as root in CI.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/test_support.h"

namespace kav {
namespace {

using testing::bigText;
using testing::entriesOf;
using testing::runKav;
using testing::RunResult;
using testing::runShell;
using testing::TempDir;

/// The document of `name` as it is now, as a bare -D writes it.
std::string documentOf(const std::string& name) {
  return runKav({"-D", name}).output;
}

/// Runs kav with the shell arguments `arguments`, after `limits` (shell commands such as
/// `ulimit -f 20`), as root or as the user nobody.
RunResult runKavAs(bool nobody, const std::string& arguments, const std::string& limits = "") {
  std::string kav =
      nobody ? testing::kAsNobody + "'" + testing::kavForEveryUser() + "'" : "\"$KAV\"";
  return runShell(limits + (limits.empty() ? "" : " && ") + "exec " + kav + " " + arguments);
}

/// Makes the test directory usable by nobody: it may enter it and read what is in it.
void openToEveryone(const TempDir& dir) {
  chmod(dir.path().c_str(), 0755);
}

uid_t ownerOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

struct InPlaceCase {
  const char* name;
  bool nobody;
  // Makes the input `file`, which the run also names as its output.
  std::function<std::string(const TempDir&)> setUp;
};

std::vector<InPlaceCase> inPlaceCases() {
  return {
      // No temporary name of the usual ".name.kav-..." form fits beside a name this long.
      {"a name of 246 bytes", false,
       [](const TempDir& dir) {
         std::string name(242, 'n');
         name += ".txt";
         dir.write(name, "");
         return name;
       }},
      {"a directory the user may not write", true,
       [](const TempDir& dir) {
         dir.write("locked/in.txt", "");
         chmod("locked", 0755);
         chmod("locked/in.txt", 0666);
         return std::string("locked/in.txt");
       }},
      {"a file with a second hard link", false,
       [](const TempDir& dir) {
         dir.write("in.txt", "");
         link("in.txt", "other.txt");
         return std::string("in.txt");
       }},
      // Another user's file, writable by all, in a sticky directory: it cannot be renamed over.
      {"a shared file in a sticky directory", true,
       [](const TempDir& dir) {
         dir.write("shared/in.txt", "");
         chmod("shared", 01777);
         chmod("shared/in.txt", 0666);
         return std::string("shared/in.txt");
       }},
  };
}

TEST(ReplaceOutput, AnInputThatIsAlsoTheOutputPrintsAsItWas) {
  for (const InPlaceCase& c : inPlaceCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    openToEveryone(dir);
    std::string file = c.setUp(dir);
    dir.write(file, "the earlier text\n");
    std::string expected = documentOf(file);
    uid_t owner = ownerOf(file);
    std::string directory =
        file.find('/') == std::string::npos ? "." : file.substr(0, file.find('/'));
    std::vector<std::string> before = entriesOf(directory);

    RunResult run = runKavAs(c.nobody, "'-D" + file + "' '" + file + "'");
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(dir.read(file), expected);
    EXPECT_EQ(ownerOf(file), owner);
    if (dir.exists("other.txt")) {
      EXPECT_EQ(dir.read("other.txt"), expected);
    }
    EXPECT_EQ(entriesOf(directory), before);
  }
}

TEST(ReplaceOutput, AReplacedFileKeepsItsOwnerAndPermissions) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write("out.ps", "earlier");
  ASSERT_EQ(chown("out.ps", 65534, 65534), 0);
  ASSERT_EQ(chmod("out.ps", 0604), 0);
  RunResult run = runKav({"-Dout.ps", "a.txt"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(dir.read("out.ps"), documentOf("a.txt"));
  struct stat info;
  ASSERT_EQ(stat("out.ps", &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(entriesOf("."), (std::vector<std::string>{"a.txt", "out.ps"}));
}

TEST(ReplaceOutput, AFailedRunKeepsTheEarlierFile) {
  for (const InPlaceCase& c : inPlaceCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    openToEveryone(dir);
    std::string file = c.setUp(dir);
    std::string earlier = bigText();
    dir.write(file, earlier);
    std::vector<std::string> before = entriesOf(".");

    // Files may grow to 20 blocks of 512 bytes: the document cannot be written whole.
    RunResult run = runKavAs(c.nobody, "'-D" + file + "' '" + file + "'", "ulimit -f 20");
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.error.ends_with("Output " + file + " could not be written: File too large\n"))
        << run.error;
    EXPECT_TRUE(dir.read(file) == earlier);
    EXPECT_EQ(entriesOf("."), before);
  }
}

TEST(ReplaceOutput, WhatTheUserMayNotWriteIsRefused) {
  TempDir dir;
  openToEveryone(dir);
  dir.write("a.txt", "alpha\n");
  chmod("a.txt", 0644);
  dir.write("open/ro.ps", "earlier");
  chmod("open", 0777);
  chmod("open/ro.ps", 0444);
  mkdir("locked", 0755);
  mkdir("sub", 0755);
  ASSERT_EQ(symlink("sub", "to-sub"), 0);
  struct Case {
    std::string output;
    bool nobody;
  } cases[] = {
      {"open/ro.ps", true},             // read-only, in a directory the user may write
      {"locked/new.ps", true},          // a new file in a directory the user may not write
      {"sub", false},                   // a directory
      {"to-sub", false},                // a link to a directory
      {std::string(256, 'n'), false},   // a name longer than the host allows
      {std::string(4096, 'n'), false},  // a path longer than the host allows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.substr(0, 20));
    RunResult run = runKavAs(c.nobody, "'-D" + c.output + "' a.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.error, "Output " + c.output + " could not be opened for writing.\n");
    EXPECT_EQ(run.output, "");
  }
  EXPECT_EQ(dir.read("open/ro.ps"), "earlier");
  EXPECT_EQ(entriesOf("locked"), std::vector<std::string>{});
  EXPECT_EQ(entriesOf("sub"), std::vector<std::string>{});
  EXPECT_EQ(entriesOf("."), (std::vector<std::string>{"a.txt", "locked", "open", "sub", "to-sub"}));

  // The longest name the host allows is written.
  std::string longest(255, 'n');
  RunResult run = runKav({"-D" + longest, "a.txt"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(dir.read(longest), documentOf("a.txt"));
}

TEST(ReplaceOutput, NamesOfOpenDescriptorsAreThoseDescriptors) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  std::string document = documentOf("a.txt");
  dir.write("log", "earlier\n");
  RunResult run = runShell("exec \"$KAV\" -D/dev/stdout a.txt >> log");
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(dir.read("log"), "earlier\n" + document);

  // Reached through a link, and as a numbered descriptor.
  ASSERT_EQ(symlink("/dev/stdout", "to-stdout"), 0);
  run = runShell("exec \"$KAV\" -Dto-stdout a.txt >> log");
  EXPECT_EQ(run.status, 0) << run.error;
  run = runShell("exec \"$KAV\" -D/dev/fd/3 a.txt 3>> log");
  EXPECT_EQ(run.status, 0) << run.error;
  // The names of the process's descriptors under /proc, the calling thread's included.
  run = runShell("exec \"$KAV\" -D/proc/self/fd/1 a.txt >> log");
  EXPECT_EQ(run.status, 0) << run.error;
  run = runShell("exec \"$KAV\" -D/proc/thread-self/fd/1 a.txt >> log");
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(dir.read("log"), "earlier\n" + document + document + document + document + document);

  run = runShell("exec \"$KAV\" -D/dev/stderr a.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.error.ends_with(document));

  // A closed descriptor, and one open for reading only, cannot be written.
  for (const char* script :
       {"exec \"$KAV\" -D/dev/fd/3 a.txt 3>&-", "exec \"$KAV\" -D/dev/fd/3 a.txt 3< a.txt"}) {
    SCOPED_TRACE(script);
    run = runShell(script);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.error, "Output /dev/fd/3 could not be opened for writing.\n");
  }
  EXPECT_EQ(dir.read("log"), "earlier\n" + document + document + document + document + document);
  EXPECT_EQ(entriesOf("."), (std::vector<std::string>{"a.txt", "log", "to-stdout"}));
}

TEST(ReplaceOutput, LinksToDevicesAndLinksThatLeadNowhere) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  ASSERT_EQ(symlink("/dev/null", "to-null.ps"), 0);
  RunResult run = runKav({"-Dto-null.ps", "a.txt"});
  EXPECT_EQ(run.status, 0) << run.error;
  struct stat info;
  ASSERT_EQ(lstat("to-null.ps", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  // A chain of links that leads nowhere makes the file at its end, beside its last link.
  mkdir("sub", 0755);
  ASSERT_EQ(symlink("sub/hop", "first.ps"), 0);
  ASSERT_EQ(symlink("made.ps", "sub/hop"), 0);
  run = runKav({"-Dfirst.ps", "a.txt"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(dir.read("sub/made.ps"), documentOf("a.txt"));

  // A link that leads to itself is no file.
  ASSERT_EQ(symlink("loop.ps", "loop.ps"), 0);
  run = runKav({"-Dloop.ps", "a.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(entriesOf("."),
            (std::vector<std::string>{"a.txt", "first.ps", "loop.ps", "sub", "to-null.ps"}));
}

TEST(ReplaceOutput, CopiedIntoPlaceOnAFullFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  TempDir dir;
  dir.write("big.txt", bigText());
  mkdir("tmp", 0700);
  mkdir("mnt", 0755);
  // Two inodes, the root's and the earlier file's: no unnamed file can be made on it, so the
  // document is held in TMPDIR and copied in.
  if (mount("tmpfs", "mnt", "tmpfs", 0, "size=256k,nr_inodes=2") != 0) {
    if (getenv("CI") != nullptr) FAIL() << "cannot mount a tmpfs";
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  dir.write("mnt/out.ps", "earlier");
  std::vector<std::string> environment = {"TMPDIR=" + dir.path() + "/tmp"};
  RunResult run = runKav({"-Dmnt/out.ps", "big.txt"}, environment);
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_TRUE(dir.read("mnt/out.ps") == documentOf("big.txt"));

  // Full: the earlier file is extended first, and that fails before a byte of it changes.
  ASSERT_EQ(umount("mnt"), 0);
  ASSERT_EQ(mount("tmpfs", "mnt", "tmpfs", 0, "size=64k,nr_inodes=3"), 0);
  dir.write("mnt/out.ps", "earlier");
  testing::runCommand({"dd", "if=/dev/zero", "of=" + dir.path() + "/mnt/filler", "bs=4096"});
  run = runKav({"-Dmnt/out.ps", "big.txt"}, environment);
  std::string kept = dir.read("mnt/out.ps");
  std::vector<std::string> left = entriesOf("mnt");
  umount("mnt");
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(
      run.error.ends_with("Output mnt/out.ps could not be written: No space left on device\n"))
      << run.error;
  EXPECT_EQ(kept, "earlier");
  EXPECT_EQ(left, (std::vector<std::string>{"filler", "out.ps"}));
  EXPECT_EQ(entriesOf("tmp"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kav
