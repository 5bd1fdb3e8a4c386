// Faults and what they leave: a file output takes its name only when the document is complete,
// keeps the permissions of the file it replaces and follows symbolic links; failed and
// interrupted runs leave an earlier file untouched; devices, FIFOs and closed streams.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/output_devices.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::Process;
using testing::runKav;
using testing::RunResult;
using testing::runShell;
using testing::TempDir;

/// The names in `directory` that are left-over temporary files of an output.
std::vector<std::string> temporaries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.find(".kav-") != std::string::npos) names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string bigText() {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of a text too long\n";
  return text;
}

TEST(FileOutput, NewAndExistingFilesAndLinks) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  std::string document = runKav({"-D", "a.txt"}).output;

  ASSERT_EQ(runKav({"-Dnew.ps", "a.txt"}).status, 0);
  EXPECT_EQ(dir.read("new.ps"), document);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(modeOf("new.ps"), 0666 & ~mask);

  dir.write("old.ps", "earlier");
  chmod("old.ps", 0640);
  ASSERT_EQ(runKav({"-Dold.ps", "a.txt"}).status, 0);
  EXPECT_EQ(dir.read("old.ps"), document);
  EXPECT_EQ(modeOf("old.ps"), 0640u);

  mkdir("real", 0755);
  dir.write("real/target.ps", "earlier");
  ASSERT_EQ(symlink("real/target.ps", "link.ps"), 0);
  ASSERT_EQ(runKav({"-Dlink.ps", "a.txt"}).status, 0);
  struct stat info;
  ASSERT_EQ(lstat("link.ps", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(dir.read("real/target.ps"), document);

  // A link that leads nowhere yet makes the file it names.
  ASSERT_EQ(symlink("real/made.ps", "ahead.ps"), 0);
  ASSERT_EQ(runKav({"-Dahead.ps", "a.txt"}).status, 0);
  EXPECT_EQ(dir.read("real/made.ps"), document);

  // An existing name that differs only in case is never replaced.
  dir.write("CASE.PS", "kept");
  ASSERT_EQ(runKav({"-Dcase.ps", "a.txt"}).status, 0);
  EXPECT_EQ(dir.read("CASE.PS"), "kept");
  EXPECT_EQ(dir.read("case.ps"), document);

  EXPECT_EQ(temporaries("."), std::vector<std::string>{});
  EXPECT_EQ(temporaries("real"), std::vector<std::string>{});
}

TEST(FileOutput, AFailedWriteLeavesTheEarlierFile) {
  TempDir dir;
  dir.write("big.txt", bigText());
  dir.write("out.ps", "earlier");
  // The file may grow to 20 blocks of 512 bytes only: the document cannot be written whole.
  RunResult run = runShell("ulimit -f 20 && exec \"$KAV\" -Dout.ps big.txt");
  EXPECT_EQ(run.status, 255) << run.error;
  EXPECT_TRUE(dir.read("out.ps") == "earlier");
  EXPECT_EQ(temporaries("."), std::vector<std::string>{});
}

TEST(FileOutput, AnInterruptedRunLeavesTheEarlierFile) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signalNumber));
    TempDir dir;
    dir.write("out.ps", "earlier");
    ASSERT_EQ(mkfifo("slow.txt", 0644), 0);
    Process kav(KAV_BINARY, {"-Dout.ps", "slow.txt"}, testing::kavEnvironment({}));
    int fifo = open("slow.txt", O_WRONLY);  // returns once kav reads: its output is open by then
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, "some text\n", 10), 10);
    EXPECT_EQ(temporaries(".").size(), 1u);
    kill(kav.pid(), signalNumber);
    RunResult run = kav.wait();
    close(fifo);
    EXPECT_EQ(run.status, 128 + signalNumber);
    EXPECT_EQ(dir.read("out.ps"), "earlier");
    EXPECT_EQ(temporaries("."), std::vector<std::string>{});
  }
}

TEST(Spooler, AnInterruptedRunPrintsNothing) {
  TempDir dir;
  mkdir("bin", 0755);
  // A spooler that takes its job only when its input ends.
  dir.write("bin/lp", "#!/bin/sh\n/bin/cat > part.ps && /bin/mv part.ps spooled.ps\n");
  chmod("bin/lp", 0755);
  ASSERT_EQ(mkfifo("slow.txt", 0644), 0);
  Process kav(KAV_BINARY, {"slow.txt"}, {"PATH=" + dir.path() + "/bin"});
  int fifo = open("slow.txt", O_WRONLY);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(write(fifo, "some text\n", 10), 10);
  kill(kav.pid(), SIGTERM);
  RunResult run = kav.wait();
  close(fifo);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for a spooler to go on
  EXPECT_FALSE(dir.exists("spooled.ps"));
}

TEST(FileOutput, WrittenDirectlyWhereNoTemporaryFileCanBeMade) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write("locked/out.ps", "earlier");
  bool locked = geteuid() == 0
                    ? testing::runCommand({"chattr", "+i", dir.path() + "/locked"}).status == 0
                    : chmod("locked", 0555) == 0;
  if (!locked) GTEST_SKIP() << "cannot make a directory in which no file can be created";
  RunResult run = runKav({"-Dlocked/out.ps", "a.txt"});
  if (geteuid() == 0) testing::runCommand({"chattr", "-i", dir.path() + "/locked"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(dir.read("locked/out.ps"), runKav({"-D", "a.txt"}).output);
}

TEST(Faults, ClosedStandardOutput) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  RunResult run = runShell("exec \"$KAV\" -D a.txt >&-");
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.error.find("Printing"), std::string::npos);
  // The summary cannot be shown, and the document's file does not take the stream's place.
  run = runShell("exec \"$KAV\" -? -Dout.ps a.txt >&-");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("out.ps"), runKav({"-D", "a.txt"}).output);
}

TEST(Faults, FullDeviceAndBrokenPipe) {
  TempDir dir;
  dir.write("big.txt", bigText());
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(runKav({"-D/dev/full", "big.txt"}).status, 255);
  }
  // A reader that never reads and goes away: the document cannot be delivered.
  RunResult piped = runShell("{ \"$KAV\" -D big.txt; echo $? > status; } | exec /bin/true");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(dir.read("status"), "255\n");
}

TEST(Faults, FifoAndDevicesAreReadLikeFilesAndRemovedFilesReported) {
  TempDir dir;
  ASSERT_EQ(mkfifo("a.fifo", 0644), 0);
  dir.write("b.txt", "beta\n");
  std::string prefix = "C:";
  for (char c : dir.path()) prefix += c == '/' ? '\\' : static_cast<char>(toupper(c));
  prefix += "\\";

  Process kav(KAV_BINARY, {"-D", "*"}, testing::kavEnvironment({}));
  int fifo = open("a.fifo", O_WRONLY);  // kav has listed both files by now
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(unlink("b.txt"), 0);
  ASSERT_EQ(write(fifo, "through a pipe\n", 15), 15);
  close(fifo);
  RunResult run = kav.wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.error.ends_with("Printing " + prefix + "a.fifo\nFile " + prefix +
                                  "b.txt could not be opened for reading.\n"))
      << run.error;
  std::vector<testing::PageImage> images =
      testing::pageImages(testing::withoutCarriageReturns(run.output));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].body, std::vector<std::string>{"through a pipe"});

  run = runKav({"-D", "/dev/null"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.error.ends_with("Printing C:\\DEV\\null\n")) << run.error;
  EXPECT_EQ(testing::pageImages(testing::withoutCarriageReturns(run.output)).size(), 1u);
}

TEST(DeviceForName, PrinterNullOrFile) {
  struct Case {
    const char* name;
    OutputDevice device;
  } cases[] = {
      {"PRN", OutputDevice::kPrinter},  {"prn:", OutputDevice::kPrinter},
      {"Lpt1", OutputDevice::kPrinter}, {"LPT3:", OutputDevice::kPrinter},
      {"NUL", OutputDevice::kNull},     {"nul:", OutputDevice::kNull},
      {"LPT4", OutputDevice::kFile},    {"PRN::", OutputDevice::kFile},
      {"prn.ps", OutputDevice::kFile},  {"dir/NUL", OutputDevice::kFile},
      {":", OutputDevice::kFile},       {"out.ps", OutputDevice::kFile},
  };
  for (const Case& c : cases) EXPECT_EQ(deviceForName(c.name), c.device) << c.name;
}

}  // namespace
}  // namespace kav
