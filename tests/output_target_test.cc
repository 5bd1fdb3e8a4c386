// The target of a file output as it stands when the document is put in place: changed by
// other processes while the run goes on, written by several runs at once, reached through
// other users' links in sticky directories, or named by a descriptor that the run was started
// without. Cases of other users run as nobody or give links to nobody; the suite runs as root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "tests/test_support.h"

namespace kav {
namespace {

using testing::entriesOf;
using testing::prefixOf;
using testing::Process;
using testing::runKav;
using testing::RunResult;
using testing::runShell;
using testing::TempDir;

constexpr uid_t kNobody = 65534;

/// The document of `name` as it is now, as a bare -D writes it.
std::string documentOf(const std::string& name) {
  return runKav({"-D", name}).output;
}

bool isLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

/// Makes the symbolic link `link` to `to`, owned by `owner`.
void linkOwnedBy(const std::string& to, const std::string& link, uid_t owner) {
  ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0) << link;
  ASSERT_EQ(lchown(link.c_str(), owner, owner), 0) << link;
}

/// The document that `text` gives as the file `name` (which goes again afterwards).
std::string documentOfText(const TempDir& dir, const std::string& name, const std::string& text) {
  unlink(name.c_str());
  dir.write(name, text);
  std::string document = documentOf(name);
  unlink(name.c_str());
  return document;
}

/// A run of kav on one FIFO input, `slow.txt`, held open until `release` writes its text: the
/// output is open, and its target may be changed, while it waits.
class HeldRun {
 public:
  HeldRun(const TempDir& dir, const std::vector<std::string>& flags,
          const std::string& input = "slow.txt", bool asNobody = false)
      : input_(input) {
    mkdir("tmp", 0700);
    EXPECT_EQ(mkfifo(input_.c_str(), 0644), 0);
    std::vector<std::string> arguments = flags;
    arguments.push_back(input_);
    std::string program = KAV_BINARY;
    if (asNobody) {
      chmod("tmp", 01777);
      arguments.insert(arguments.begin(),
                       {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program});
      program = "/usr/bin/setpriv";
    }
    kav_ = std::make_unique<Process>(program, arguments,
                                     testing::kavEnvironment({"TMPDIR=" + dir.path() + "/tmp"}));
    fifo_ = open(input_.c_str(), O_WRONLY);  // returns once kav reads: its output is open
    EXPECT_GE(fifo_, 0);
  }
  ~HeldRun() {
    if (fifo_ >= 0) close(fifo_);
  }

  /// Gives the run its input: `text`, then the end.
  void release(const std::string& text) {
    EXPECT_EQ(write(fifo_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fifo_);
    fifo_ = -1;
  }
  RunResult wait() { return kav_->wait(); }

 private:
  std::string input_;
  std::unique_ptr<Process> kav_;
  int fifo_ = -1;
};

struct ChangeCase {
  const char* name;
  const char* output;                          // the -D name, relative to the test's directory
  bool needsRoot;                              // to mount, or to act as another user
  bool asNobody;                               // the run is the user nobody's
  std::function<void(const TempDir&)> before;  // before the run
  std::function<void(const TempDir&)> change;  // while the run is held
  int status;
  const char* failure;  // the system's message of a failed output
  std::function<void(const TempDir&, const std::string& document)> check;  // the target after
  std::vector<std::string> left;  // the test directory's entries after
};

std::vector<ChangeCase> changeCases() {
  auto nothing = [](const TempDir&) {};
  auto earlier = [](const TempDir& dir) { dir.write("t.ps", "earlier"); };
  auto directory = [](const TempDir& dir) {
    unlink("t.ps");
    dir.write("t.ps/inside", "kept");
  };
  auto aDirectory = [](const TempDir& dir, const std::string&) {
    EXPECT_EQ(entriesOf("t.ps"), std::vector<std::string>{"inside"});
    EXPECT_EQ(dir.read("t.ps/inside"), "kept");
  };
  auto theDocument = [](const TempDir& dir, const std::string& document) {
    EXPECT_TRUE(dir.read("t.ps") == document);
  };
  auto anotherFile = [](const TempDir& dir) {
    unlink("t.ps");
    dir.write("t.ps", "made by another process");
  };
  auto twoNames = [](const TempDir& dir) {
    dir.write("t.ps", "earlier");
    ASSERT_EQ(link("t.ps", "other.ps"), 0);
  };
  return {
      {"a directory in place of the earlier file",
       "-Dt.ps",
       false,
       false,
       earlier,
       directory,
       255,
       "Is a directory",
       aDirectory,
       {"t.ps", "tmp"}},
      {"a directory where no file stood",
       "-Dt.ps",
       false,
       false,
       nothing,
       directory,
       255,
       "Is a directory",
       aDirectory,
       {"t.ps", "tmp"}},
      {"a new file made by another process",
       "-Dt.ps",
       false,
       false,
       nothing,
       anotherFile,
       0,
       "",
       theDocument,
       {"t.ps", "tmp"}},
      {"another file in place of the earlier one",
       "-Dt.ps",
       false,
       false,
       earlier,
       anotherFile,
       0,
       "",
       theDocument,
       {"t.ps", "tmp"}},
      // Another user's link where no file stood, in a sticky directory: not followed, and the
      // link is left as it is.
      {"a link owned by another user in a sticky directory",
       "-Dshared/t.ps",
       true,
       false,
       [](const TempDir& dir) {
         dir.write("victim", "SECRET");
         mkdir("shared", 0755);
         chmod("shared", 01777);
       },
       [](const TempDir&) { linkOwnedBy("../victim", "shared/t.ps", kNobody); },
       255,
       "Permission denied",
       [](const TempDir& dir, const std::string&) {
         EXPECT_EQ(dir.read("victim"), "SECRET");
         EXPECT_TRUE(isLink("shared/t.ps"));
         EXPECT_EQ(entriesOf("shared"), std::vector<std::string>{"t.ps"});
       },
       {"shared", "tmp", "victim"}},
      // A second name: the document is copied into the file, so that both names show it.
      {"a file with a second hard link",
       "-Dt.ps",
       false,
       false,
       earlier,
       [](const TempDir&) { ASSERT_EQ(link("t.ps", "other.ps"), 0); },
       0,
       "",
       [](const TempDir& dir, const std::string& document) {
         EXPECT_TRUE(dir.read("t.ps") == document);
         EXPECT_TRUE(dir.read("other.ps") == document);
       },
       {"other.ps", "t.ps", "tmp"}},
      // The earlier file keeps one name, elsewhere: the document replaces the new file.
      {"another file in place of a file of two names",
       "-Dt.ps",
       false,
       false,
       twoNames,
       anotherFile,
       0,
       "",
       [](const TempDir& dir, const std::string& document) {
         EXPECT_TRUE(dir.read("t.ps") == document);
         EXPECT_EQ(dir.read("other.ps"), "earlier");
       },
       {"other.ps", "t.ps", "tmp"}},
      // Where the document is copied into the earlier file (here, as the user may not write the
      // directory), it is copied only into that file, and only while it stands at the name.
      {"another file in place of one that is copied into",
       "-Dlocked/t.ps",
       true,
       true,
       [](const TempDir& dir) {
         dir.write("locked/t.ps", "earlier");
         chmod("locked", 0755);
         chmod("locked/t.ps", 0666);
       },
       [](const TempDir& dir) {
         unlink("locked/t.ps");
         dir.write("locked/t.ps", "made by another process");
         chmod("locked/t.ps", 0666);
       },
       255,
       "Stale file handle",
       [](const TempDir& dir, const std::string&) {
         EXPECT_EQ(dir.read("locked/t.ps"), "made by another process");
         EXPECT_EQ(entriesOf("locked"), std::vector<std::string>{"t.ps"});
       },
       {"locked", "tmp"}},
      // A full file system mounted over the target's directory, with a file at the name.
      {"a file on a full file system",
       "-Dmnt/t.ps",
       true,
       false,
       [](const TempDir&) { mkdir("mnt", 0755); },
       [](const TempDir& dir) {
         ASSERT_EQ(mount("tmpfs", "mnt", "tmpfs", 0, "size=64k,nr_inodes=8"), 0);
         dir.write("mnt/t.ps", "earlier");
         testing::runCommand({"dd", "if=/dev/zero", "of=" + dir.path() + "/mnt/filler", "bs=4096"});
       },
       255,
       "No space left on device",
       [](const TempDir& dir, const std::string&) {
         EXPECT_EQ(dir.read("mnt/t.ps"), "earlier");
         EXPECT_EQ(entriesOf("mnt"), (std::vector<std::string>{"filler", "t.ps"}));
         umount("mnt");
         EXPECT_EQ(entriesOf("mnt"), std::vector<std::string>{});
       },
       {"mnt", "tmp"}},
  };
}

TEST(OutputTarget, ChangedWhileTheRunIsHeld) {
  std::string text = testing::bigText();
  for (const ChangeCase& c : changeCases()) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) {
      ADD_FAILURE() << "this case needs root, as the suite runs in CI";
      continue;
    }
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    c.before(dir);
    std::string output = std::string(c.output).substr(2);
    RunResult run;
    {
      HeldRun held(dir, {c.output}, "slow.txt", c.asNobody);
      c.change(dir);
      held.release(text);
      run = held.wait();
    }
    std::string document = documentOfText(dir, "slow.txt", text);
    EXPECT_EQ(run.status, c.status) << run.error;
    std::string last = c.status == 0
                           ? "Printing " + prefixOf(dir) + "slow.txt\n"
                           : "Output " + output + " could not be written: " + c.failure + "\n";
    EXPECT_TRUE(run.error.ends_with(last)) << run.error;
    c.check(dir, document);
    EXPECT_EQ(entriesOf("."), c.left);
    EXPECT_EQ(entriesOf("tmp"), std::vector<std::string>{});
  }
}

TEST(OutputTarget, TenRunsOnOneNameAllSucceedAndTheLastWins) {
  // An earlier file of two names is not renamed over but written in place, by each run in turn.
  enum Before { kNothing, kAFile, kAFileOfTwoNames };
  for (Before before : {kNothing, kAFile, kAFileOfTwoNames}) {
    SCOPED_TRACE(before == kNothing ? "where no file stood"
                 : before == kAFile ? "over an earlier file"
                                    : "over an earlier file of two names");
    TempDir dir;
    if (before != kNothing) dir.write("t.ps", "earlier");
    if (before == kAFileOfTwoNames) {
      ASSERT_EQ(link("t.ps", "u.ps"), 0);
    }
    // Each run prints a text of its own, and all are held until every output is open, so that
    // all of them find the name as it was before any of them put a document there.
    constexpr int kRuns = 10;
    std::vector<std::unique_ptr<HeldRun>> runs;
    std::vector<std::string> texts;
    // Copies in place take long enough to meet only when the documents are large.
    std::string body;
    for (int copies = before == kAFileOfTwoNames ? 20 : 1; copies > 0; --copies) {
      body += testing::bigText();
    }
    for (int i = 0; i < kRuns; ++i) {
      texts.push_back(std::string(static_cast<size_t>(i) * 1000, 'x') + "\n" + body);
      runs.push_back(std::make_unique<HeldRun>(dir, std::vector<std::string>{"-Dt.ps"},
                                               "in" + std::to_string(i) + ".txt"));
    }
    for (int i = 0; i < kRuns; ++i) runs[i]->release(texts[i]);
    std::vector<std::string> documents;
    for (int i = 0; i < kRuns; ++i) {
      RunResult run = runs[i]->wait();
      EXPECT_EQ(run.status, 0) << run.error;
      documents.push_back(documentOfText(dir, "in" + std::to_string(i) + ".txt", texts[i]));
    }
    std::string placed = dir.read("t.ps");
    EXPECT_NE(std::find(documents.begin(), documents.end(), placed), documents.end())
        << "t.ps is none of the documents whole (" << placed.size() << " bytes)";
    if (before == kAFileOfTwoNames) {
      EXPECT_EQ(dir.read("u.ps"), placed);
      EXPECT_EQ(entriesOf("."), (std::vector<std::string>{"t.ps", "tmp", "u.ps"}));
    } else {
      EXPECT_EQ(entriesOf("."), (std::vector<std::string>{"t.ps", "tmp"}));
    }
    EXPECT_EQ(entriesOf("tmp"), std::vector<std::string>{});
  }
}

TEST(OutputTarget, LinksInStickyDirectoriesAreFollowedAsTheKernelWould) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  dir.write("a.txt", "alpha\n");
  chmod("a.txt", 0644);
  dir.write("victim", "SECRET");
  std::string document = documentOf("a.txt");
  for (auto [name, owner] : {std::pair{"shared", 0u}, std::pair{"theirs", kNobody}}) {
    mkdir(name, 0755);
    chmod(name, 01777);  // world-writable and sticky, as /tmp
    chown(name, owner, owner);
  }
  mkdir("open", 0777);
  chmod("open", 0777);  // world-writable, not sticky
  linkOwnedBy("../victim", "shared/evil", kNobody);
  linkOwnedBy("../made.ps", "shared/nowhere", kNobody);
  linkOwnedBy("shared/evil", "chain", 0);
  linkOwnedBy("../mine.ps", "shared/hop", 0);
  linkOwnedBy("hop", "shared/first", kNobody);
  linkOwnedBy("../theirs.ps", "theirs/link", kNobody);
  linkOwnedBy("../open.ps", "open/link", kNobody);
  linkOwnedBy("../theirs/own.ps", "shared/own", kNobody);
  linkOwnedBy("../theirs/root.ps", "shared/root", 0);

  struct Case {
    const char* output;
    bool asNobody;
    const char* written;  // the file that takes the document, or null when refused
  } cases[] = {
      {"shared/evil", false, nullptr},          // another user's link, root's sticky directory
      {"shared/nowhere", false, nullptr},       // the same, leading nowhere
      {"chain", false, nullptr},                // the same, second in a chain
      {"shared/first", false, nullptr},         // the same, first in a chain
      {"shared/hop", false, "mine.ps"},         // the user's own link
      {"theirs/link", false, "theirs.ps"},      // the directory owner's link
      {"open/link", false, "open.ps"},          // a directory that is not sticky
      {"shared/own", true, "theirs/own.ps"},    // nobody's own link, run as nobody
      {"shared/root", true, "theirs/root.ps"},  // the directory owner's link, run as nobody
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::string user =
        c.asNobody ? "/usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    RunResult run = runShell("exec " + user + "\"$KAV\" -D" + c.output + " a.txt");
    if (c.written == nullptr) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.error,
                std::string("Output ") + c.output + " could not be opened for writing.\n");
      EXPECT_EQ(run.output, "");
    } else {
      EXPECT_EQ(run.status, 0) << run.error;
      EXPECT_EQ(dir.read(c.written), document);
    }
  }
  EXPECT_EQ(dir.read("victim"), "SECRET");
  EXPECT_FALSE(dir.exists("made.ps"));
  for (const char* link : {"shared/evil", "shared/nowhere", "chain", "shared/first"}) {
    EXPECT_TRUE(isLink(link)) << link;
  }
  EXPECT_EQ(entriesOf("."),
            (std::vector<std::string>{"a.txt", "chain", "mine.ps", "open", "open.ps", "shared",
                                      "theirs", "theirs.ps", "victim"}));
  EXPECT_EQ(entriesOf("shared"),
            (std::vector<std::string>{"evil", "first", "hop", "nowhere", "own", "root"}));
}

TEST(OutputTarget, ClosedStandardStreamsAreNoOutputs) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  std::string document = documentOf("a.txt");
  ASSERT_EQ(symlink("/dev/stdin", "to-stdin"), 0);
  struct Case {
    const char* output;
    const char* redirection;
  } refused[] = {
      {"/dev/stdin", "<&-"},
      {"/dev/fd/0", "<&-"},
      {"/proc/self/fd/0", "<&-"},
      {"to-stdin", "<&-"},
      {"/dev/stdout", ">&-"},
      {"/dev/fd/1", ">&-"},
      {"/proc/self/fd/1", ">&-"},
      {"/dev/stderr", "2>&-"},
      {"/dev/fd/2", "2>&-"},
      {"/proc/self/fd/2", "2>&-"},
      {"/proc/thread-self/fd/0", "<&-"},
      {"/dev/stdin", "<a.txt"},
      {"/dev/fd/0", "<&- 3>&-"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.output) + " " + c.redirection);
    // The message goes to the standard error stream: when that is closed, it is sent nowhere.
    RunResult run = runShell(std::string("exec \"$KAV\" -D") + c.output + " a.txt " +
                             c.redirection + (c.redirection[0] == '2' ? "" : " 2>error"));
    EXPECT_EQ(run.status, 1);
    if (c.redirection[0] != '2') {
      EXPECT_EQ(dir.read("error"),
                std::string("Output ") + c.output + " could not be opened for writing.\n");
    }
    EXPECT_EQ(run.output, "");
  }

  // Descriptors the run was started with open for writing are those descriptors.
  dir.write("log", "");
  RunResult run = runShell("exec \"$KAV\" -D/dev/stdin a.txt 0>>log");
  EXPECT_EQ(run.status, 0) << run.error;
  run = runShell("exec \"$KAV\" -D/dev/fd/0 a.txt 0>>log 2>&-");
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(dir.read("log"), document + document);

  // A bare -D beside a closed input or error stream writes the document; with the standard
  // output closed it cannot be written.
  for (const char* redirection : {"<&-", "2>&-"}) {
    run = runShell(std::string("exec \"$KAV\" -D a.txt ") + redirection);
    EXPECT_EQ(run.status, 0) << redirection << run.error;
    EXPECT_EQ(run.output, document) << redirection;
  }
  run = runShell("exec \"$KAV\" -D a.txt >&-");
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.error.ends_with("Output /dev/stdout could not be written: Bad file descriptor\n"))
      << run.error;
  EXPECT_EQ(entriesOf("."), (std::vector<std::string>{"a.txt", "error", "log", "to-stdin"}));
}

}  // namespace
}  // namespace kav
