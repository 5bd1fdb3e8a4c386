// Faults and what they leave: a file output takes its name only when the document is complete,
// keeps the permissions of the file it replaces and follows symbolic links; failed and
// interrupted runs leave an earlier file untouched; devices, FIFOs and closed streams.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/test_support.h"
#include "textio/output_devices.h"

namespace kav {
namespace {

using testing::bigText;
using testing::entriesOf;
using testing::prefixOf;
using testing::Process;
using testing::runKav;
using testing::RunResult;
using testing::runShell;
using testing::TempDir;

/// The names in `directory` that are left-over temporary files of an output.
std::vector<std::string> temporaries(const std::string& directory) {
  std::vector<std::string> names = entriesOf(directory);
  std::erase_if(names,
                [](const std::string& name) { return name.find(".kav-") == std::string::npos; });
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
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

TEST(FileOutput, WithoutAWriterThreadTheDocumentIsTheSame) {
  // A user who may start no further thread: the writer delivers each buffer itself.
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  dir.write("big.txt", bigText() + bigText());
  ASSERT_EQ(runShell("exec \"$KAV\" -Dthreaded.ps big.txt").status, 0);
  // A sanitized build's leak check needs a thread of its own at the end, which it cannot have.
  RunResult run = runShell("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 exec " +
                           testing::kAsNobody + "/usr/bin/prlimit --nproc=1 '" +
                           testing::kavForEveryUser() + "' -Dalone.ps big.txt");
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_GT(dir.read("threaded.ps").size(), 300000u);  // more than one buffer
  EXPECT_TRUE(dir.read("alone.ps") == dir.read("threaded.ps"));
}

// Every signal that ends a process by default, and SIGKILL, which no handler sees.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGPWR,  SIGVTALRM, SIGPROF, SIGKILL};

/// The environment of a kav started by `kavScript`: temporary files in `dir`/tmp, and PATH.
std::vector<std::string> signalEnvironment(const TempDir& dir, const std::string& path) {
  mkdir("tmp", 0700);
  std::vector<std::string> environment = testing::kavEnvironment(
      {"TMPDIR=" + dir.path() + "/tmp", "PATH=" + path, std::string("KAV=") + KAV_BINARY});
  return environment;
}

/// A shell command that becomes kav with `arguments`, without core dumps (SIGQUIT makes one).
std::vector<std::string> kavScript(const std::string& arguments) {
  return {"-c", "ulimit -c 0 && exec \"$KAV\" " + arguments};
}

TEST(FileOutput, AnInterruptedRunLeavesTheEarlierFileAndNothingElse) {
  for (int signalNumber : kEndingSignals) {
    SCOPED_TRACE(strsignal(signalNumber));
    TempDir dir;
    dir.write("out.ps", "earlier");
    ASSERT_EQ(mkfifo("slow.txt", 0644), 0);
    Process kav("/bin/sh", kavScript("-Dout.ps slow.txt"), signalEnvironment(dir, "/nonexistent"));
    int fifo = open("slow.txt", O_WRONLY);  // returns once kav reads: its output is open by then
    ASSERT_GE(fifo, 0);
    std::string text = bigText();  // more than the writer buffers: part of it is written
    ASSERT_EQ(write(fifo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    kill(kav.pid(), signalNumber);
    RunResult run = kav.wait();
    close(fifo);
    EXPECT_EQ(run.status, 128 + signalNumber);
    EXPECT_EQ(dir.read("out.ps"), "earlier");
    EXPECT_EQ(entriesOf("."), (std::vector<std::string>{"out.ps", "slow.txt", "tmp"}));
    EXPECT_EQ(entriesOf("tmp"), std::vector<std::string>{});
  }
}

TEST(Spooler, AnInterruptedRunPrintsNothing) {
  for (int signalNumber : kEndingSignals) {
    SCOPED_TRACE(strsignal(signalNumber));
    TempDir dir;
    dir.write("bin/lp", "#!/bin/sh\necho started > started\n/bin/cat > spooled.ps\n");
    chmod("bin/lp", 0755);
    ASSERT_EQ(mkfifo("slow.txt", 0644), 0);
    Process kav("/bin/sh", kavScript("slow.txt"), signalEnvironment(dir, dir.path() + "/bin"));
    int fifo = open("slow.txt", O_WRONLY);
    ASSERT_GE(fifo, 0);
    std::string text = bigText();
    ASSERT_EQ(write(fifo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    kill(kav.pid(), signalNumber);
    RunResult run = kav.wait();
    close(fifo);
    EXPECT_EQ(run.status, 128 + signalNumber);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time for a spooler to go on
    EXPECT_EQ(entriesOf("."), (std::vector<std::string>{"bin", "slow.txt", "tmp"}));
    EXPECT_EQ(entriesOf("tmp"), std::vector<std::string>{});
  }
}

/// True when process `pid` has ended (gone, or a zombie that nobody has reaped yet).
bool hasEnded(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    size_t close = line.rfind(')');
    if (close != std::string::npos && line.compare(close, 3, ") Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Spooler, ASignalWhileTheSpoolerHangsStopsItAndPrintsNothing) {
  for (int signalNumber : kEndingSignals) {
    if (signalNumber == SIGKILL) continue;  // the spooler has the whole document then
    SCOPED_TRACE(strsignal(signalNumber));
    TempDir dir;
    dir.write("a.txt", "alpha\n");
    // A spooler that ignores the signals that stop a run, and waits on a child of its own.
    dir.write("bin/lp",
              "#!/bin/sh\ntrap '' INT TERM HUP QUIT USR1 USR2 ALRM PWR VTALRM PROF\n"
              "/bin/sleep 1000 &\necho $$ $! > pids.part\n/bin/mv pids.part pids\nwait\n"
              "/bin/cat > spooled.ps\n");
    chmod("bin/lp", 0755);
    Process kav("/bin/sh", kavScript("a.txt"), signalEnvironment(dir, dir.path() + "/bin"));
    for (int i = 0; i < 1000 && !dir.exists("pids"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(dir.exists("pids"));
    kill(kav.pid(), signalNumber);
    RunResult run = kav.wait();
    EXPECT_EQ(run.status, 128 + signalNumber);
    std::istringstream pids(dir.read("pids"));
    pid_t spooler = 0, child = 0;
    pids >> spooler >> child;
    EXPECT_TRUE(hasEnded(spooler));
    EXPECT_TRUE(hasEnded(child));
    EXPECT_FALSE(dir.exists("spooled.ps"));
    EXPECT_EQ(entriesOf("tmp"), std::vector<std::string>{});
  }
}

TEST(FileOutput, CopiedIntoPlaceWhereNoLinkCanBeMade) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write("locked/out.ps", "earlier");
  bool locked = geteuid() == 0
                    ? testing::runCommand({"chattr", "+i", dir.path() + "/locked"}).status == 0
                    : chmod("locked", 0555) == 0;
  if (!locked) GTEST_SKIP() << "cannot make a directory in which no file can be created";
  RunResult run = runKav({"-Dlocked/out.ps", "a.txt"});
  std::vector<std::string> entries = entriesOf("locked");
  if (geteuid() == 0) testing::runCommand({"chattr", "-i", dir.path() + "/locked"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(dir.read("locked/out.ps"), runKav({"-D", "a.txt"}).output);
  EXPECT_EQ(entries, std::vector<std::string>{"out.ps"});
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

TEST(Faults, EndlessInputStopsOnceTheOutputFails) {
  TempDir dir;
  dir.write("later.txt", "never printed\n");
  mkdir("mnt", 0755);
  bool full = geteuid() == 0 && mount("tmpfs", "mnt", "tmpfs", 0, "size=1m") == 0;
  if (!full && getenv("CI") != nullptr) ADD_FAILURE() << "cannot mount a tmpfs";
  // With -EU the standard input is held in a temporary file while its characters are found,
  // before the document begins: endless input is held until that file's file system is full
  // (then what it holds is printed). Here that is a file system of 1 MB of its own.
  mkdir("held", 0755);
  bool small = full && mount("tmpfs", "held", "tmpfs", 0, "size=1m") == 0;
  struct Output {
    const char* name;
    std::string script;  // %K the command of kav, -D and its output left to it
    std::string shown;   // the output's name in the message
    std::string reason;
  };
  const Output pipe = {"a pipe that closes",
                       "{ %K -D %I later.txt 2>err; echo $? >status; } | /usr/bin/head -c 1000 "
                       ">/dev/null; /bin/cat err >&2; exit $(/bin/cat status)",
                       "/dev/stdout", "Broken pipe"};
  const Output fullDisk = {"a full file system", "%K -Dmnt/out.ps %I later.txt", "mnt/out.ps",
                           "No space left on device"};
  const Output sizeLimit = {"ulimit -f", "ulimit -f 200; %K -Dout.ps %I later.txt", "out.ps",
                            "File too large"};
  struct Input {
    std::string before;  // the command whose output kav reads, if any
    std::string name;    // as the command line gives it
    std::string shown;   // as "Printing" shows it
  };
  const Input zero = {"", "/dev/zero", "C:\\DEV\\zero"};
  const Input lines = {"/usr/bin/yes line | ", "-", "(standard input)"};
  struct Case {
    const Output& output;
    const Input& input;
    std::string flags;
  } cases[] = {
      {pipe, zero, ""},           {pipe, lines, ""},      {pipe, lines, "-EU"},
      {pipe, zero, "-C -N"},      {fullDisk, zero, ""},   {fullDisk, lines, "-EU"},
      {sizeLimit, zero, "-C -N"}, {sizeLimit, lines, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output.name) + ", " + c.input.name + " " + c.flags);
    if (&c.output == &fullDisk && !full) continue;
    const bool held = &c.input == &lines && c.flags.find("-EU") != std::string::npos;
    if (held && !small) continue;
    dir.write("out.ps", "earlier");
    if (full) dir.write("mnt/out.ps", "earlier");
    std::string script = c.output.script;
    script.replace(
        script.find("%K"), 2,
        c.input.before + (held ? "TMPDIR=held " : "") + "/usr/bin/timeout 20 \"$KAV\" " + c.flags);
    script.replace(script.find("%I"), 2, c.input.name);
    RunResult run = runShell(script);
    EXPECT_EQ(run.status, 255) << run.error;
    // Reading stopped in the file being printed: the next is neither opened nor reported.
    EXPECT_TRUE(run.error.ends_with("Printing " + c.input.shown + "\nOutput " + c.output.shown +
                                    " could not be written: " + c.output.reason + "\n"))
        << run.error;
    EXPECT_EQ(run.error.find("later.txt"), std::string::npos) << run.error;
    EXPECT_EQ(dir.read("out.ps"), "earlier");
    if (full) {
      EXPECT_EQ(dir.read("mnt/out.ps"), "earlier");
      EXPECT_EQ(entriesOf("mnt"), std::vector<std::string>{"out.ps"});
    }
    EXPECT_EQ(temporaries("."), std::vector<std::string>{});
  }
  if (small) umount("held");
  if (full) umount("mnt");
}

TEST(Faults, WildcardsListRegularFilesOnlyAndNamesMayNameAnyFile) {
  TempDir dir;
  std::string prefix = prefixOf(dir);
  ASSERT_EQ(mkfifo("a.fifo", 0644), 0);
  ASSERT_EQ(mkfifo("b.txt", 0644), 0);          // a FIFO among the matches of *.txt
  ASSERT_EQ(symlink("/dev/null", "d.txt"), 0);  // a link to a device
  ASSERT_EQ(symlink("a.fifo", "e.txt"), 0);     // a link to a FIFO
  dir.write("c.txt", "gamma\n");

  // The FIFOs and the device are not listed, so nothing waits for a writer.
  RunResult run = runKav({"-Dout.ps", "*.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.error.substr(run.error.find("Printing")), "Printing " + prefix + "c.txt\n");

  // Named exactly, a FIFO is read; a file that became a directory after it was listed fails
  // its read, and one that was removed cannot be opened: both reported, and the run goes on.
  dir.write("f.txt", "phi\n");
  dir.write("g.txt", "gone\n");
  Process kav(KAV_BINARY, {"-D", "a.fifo", "f.txt", "g.txt", "c.txt"}, testing::kavEnvironment({}));
  int fifo = open("a.fifo", O_WRONLY);  // kav has listed every file by now
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(unlink("f.txt"), 0);
  ASSERT_EQ(mkdir("f.txt", 0755), 0);
  ASSERT_EQ(unlink("g.txt"), 0);
  ASSERT_EQ(write(fifo, "through a pipe\n", 15), 15);
  close(fifo);
  run = kav.wait();
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.error.substr(run.error.find("Printing")),
            "Printing " + prefix + "a.fifo\nPrinting " + prefix + "f.txt\nFile " + prefix +
                "f.txt could not be read: Is a directory\nFile " + prefix +
                "g.txt could not be opened for reading.\nPrinting " + prefix + "c.txt\n");
  std::vector<testing::PageImage> images =
      testing::pageImages(testing::withoutCarriageReturns(run.output));
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].body, std::vector<std::string>{"through a pipe"});
  EXPECT_EQ(images[1].body, std::vector<std::string>{});
  EXPECT_EQ(images[2].body, std::vector<std::string>{"gamma"});

  // Devices, the standard input and a pipe that the shell names.
  run = runKav({"-D", "/dev/null"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.error.ends_with("Printing C:\\DEV\\null\n")) << run.error;
  EXPECT_EQ(testing::pageImages(testing::withoutCarriageReturns(run.output)).size(), 1u);
  run = runKav({"-D", "/dev/stdin"}, {}, "from the standard input\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.error.ends_with("Printing C:\\DEV\\stdin\n")) << run.error;
  images = testing::pageImages(testing::withoutCarriageReturns(run.output));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].body, std::vector<std::string>{"from the standard input"});
  if (access("/bin/bash", X_OK) == 0) {  // Debian's shell of every user
    run =
        runShell("exec /bin/bash -c '\"$0\" -Dout.ps <(printf \"made by a command\\n\")' \"$KAV\"");
    EXPECT_EQ(run.status, 0) << run.error;
    images = testing::pageImages(testing::withoutCarriageReturns(dir.read("out.ps")));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].body, std::vector<std::string>{"made by a command"});
  }
}

/// Unmounts a file system mounted by a test when it goes.
struct Mounted {
  std::string point;
  ~Mounted() { testing::runCommand({"umount", point}); }
};

TEST(Faults, ADamagedBlockEndsTheFileWhereItsTextEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a damaged file system needs root";
  TempDir dir;
  std::string text;
  for (int i = 1; i <= 100000; ++i) text += std::to_string(i) + "\n";
  dir.write("big.txt", text);
  // A file system of 1 KiB blocks whose file's indirect block points past the device's end:
  // the first 12 blocks read, the 13th fails.
  int image = open("image", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(image, 0);
  ASSERT_EQ(ftruncate(image, 4 << 20), 0);
  close(image);
  for (const std::vector<std::string>& step :
       {std::vector<std::string>{"mkfs.ext2", "-q", "-b", "1024", "-F", "image"},
        std::vector<std::string>{"debugfs", "-w", "-R", "write big.txt big.txt", "image"},
        std::vector<std::string>{"debugfs", "-w", "-R", "sif big.txt block[IND] 9999999",
                                 "image"}}) {
    RunResult made = testing::runCommand(step);
    ASSERT_EQ(made.status, 0) << step[0] << ": " << made.error;
  }
  ASSERT_EQ(mkdir("mnt", 0755), 0);
  RunResult mounted = testing::runCommand({"mount", "-o", "loop,ro", "image", "mnt"});
  if (mounted.status != 0) GTEST_SKIP() << "no loop device can be mounted here: " << mounted.error;
  Mounted unmount{dir.path() + "/mnt"};

  RunResult run = runKav({"-Dout.ps", "mnt/big.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.error.substr(run.error.find("Printing")),
            "Printing C:MNT\\big.txt\nFile C:MNT\\big.txt could not be read: Input/output error\n");
  // 12 KiB of "1\n2\n...": 9 lines of 2 bytes, 90 of 3, 900 of 4 and 1680 of 5 end exactly
  // there, at the end of line 2679.
  std::vector<std::string> body;
  for (const testing::PageImage& page :
       testing::pageImages(testing::withoutCarriageReturns(dir.read("out.ps")))) {
    body.insert(body.end(), page.body.begin(), page.body.end());
  }
  ASSERT_EQ(body.size(), 2679u);
  for (size_t i = 0; i < body.size(); ++i) ASSERT_EQ(body[i], std::to_string(i + 1));
  if (testing::haveProgram("gs")) {
    EXPECT_EQ(testing::renderWithGhostscript("out.ps").status, 0);
  }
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
