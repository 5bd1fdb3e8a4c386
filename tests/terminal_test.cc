// The usage screen at a real terminal, driven in tmux: the pauses and their prompt, keys read
// from the terminal without echo, Escape ending the run, and the terminal's modes afterwards;
// and the standard input typed at a terminal.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "settings/screens.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::runCommand;
using testing::RunResult;

const std::string kPrompt = "--- Press any key ---";

/// One tmux server of its own, with one pane whose shell records the terminal's modes, waits
/// for Enter, runs kav with `arguments` (none by default), and records kav's exit status and the
/// modes again.
class TerminalSession {
 public:
  explicit TerminalSession(const std::string& name, const std::string& arguments = "")
      : socket_("kav-test-" + name + "-" + std::to_string(getpid())) {
    std::string script =
        "cd " + dir_.path() + "; echo $$ > shell.pid; stty -g > before; read start; env -i " +
        std::string(KAV_BINARY) + " " + arguments + "; echo $? > status; stty -g > after; read end";
    tmux({"new-session", "-d", "-x", "100", "-y", "90", "-s", "kav", "sh", "-c", script});
  }
  ~TerminalSession() { tmux({"kill-server"}); }

  RunResult tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"tmux", "-L", socket_});
    return runCommand(arguments);
  }
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "kav"}).output; }
  std::vector<std::string> lines() { return testing::splitLines(screen()); }
  void keys(const std::string& key) { tmux({"send-keys", "-t", "kav", key}); }

  /// Starts kav once the shell has recorded the modes.
  void start() {
    ASSERT_TRUE(waitFor([&] { return !file("before").empty(); }));
    keys("Enter");
  }
  std::string modesBefore() { return file("before"); }
  std::string modesAfter() { return file("after"); }
  bool finished() { return !file("after").empty(); }
  std::string exitStatus() { return file("status"); }
  /// The file `name` of the session's directory, whole.
  std::string read(const std::string& name) { return dir_.read(name); }

  /// The process id of kav, the child of the pane's shell.
  pid_t kavPid() {
    std::string shell = file("shell.pid");
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
  }

  /// The row of the screen that shows usage line `index`, or -1.
  int rowOf(int index) {
    std::vector<std::string> screen = lines();
    for (size_t row = 0; row < screen.size(); ++row) {
      if (screen[row].rfind(" KAV -- Print to PostScript", 0) == 0) {
        return static_cast<int>(row) + 1 + index;
      }
    }
    return -1;
  }
  /// True when the screen shows usage line `index` in its place.
  bool shows(int index) {
    std::vector<std::string> screen = lines();
    int row = rowOf(index);
    std::string line = usageLines[index];
    while (!line.empty() && line.back() == ' ') line.pop_back();  // tmux drops trailing blanks
    return row >= 0 && static_cast<size_t>(row) < screen.size() &&
           screen[static_cast<size_t>(row)] == line;
  }
  /// True when the prompt stands where usage line `index` will go.
  bool promptsAt(int index) {
    std::vector<std::string> screen = lines();
    int row = rowOf(index);
    return row >= 0 && static_cast<size_t>(row) < screen.size() &&
           screen[static_cast<size_t>(row)] == std::string(32, ' ') + kPrompt;
  }

  /// Waits up to five seconds for `condition`.
  template <class Condition>
  bool waitFor(Condition condition) {
    for (int i = 0; i < 100; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }

 private:
  std::string file(const std::string& name) {
    std::ifstream in(dir_.path() + "/" + name);
    std::string text;
    std::getline(in, text);
    return text;
  }

  testing::TempDir dir_;
  std::string socket_;
};

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(Terminal, ArrowThenEscapeAtTheSecondPause) {
  TerminalSession session("escape");
  session.start();
  ASSERT_TRUE(session.waitFor([&] { return session.promptsAt(22); })) << session.screen();
  for (int i = 0; i < 22; ++i) EXPECT_TRUE(session.shows(i)) << i;

  session.keys("Up");  // an escape sequence: a key without a character code, which continues
  ASSERT_TRUE(session.waitFor([&] { return session.promptsAt(46); })) << session.screen();
  for (int i = 22; i < 46; ++i) EXPECT_TRUE(session.shows(i)) << i;  // the prompt was blanked

  session.keys("Escape");
  ASSERT_TRUE(session.waitFor([&] { return session.finished(); })) << session.screen();
  EXPECT_EQ(session.exitStatus(), "0");
  EXPECT_EQ(session.modesAfter(), session.modesBefore());
  EXPECT_TRUE(session.promptsAt(46));  // the prompt stays on the screen
  EXPECT_FALSE(session.shows(46));
}

TEST_F(Terminal, LettersContinueWithoutEcho) {
  TerminalSession session("letters");
  session.start();
  for (int pause : {22, 46, 70}) {
    ASSERT_TRUE(session.waitFor([&] { return session.promptsAt(pause); }))
        << "pause " << pause << "\n"
        << session.screen();
    session.keys("j");
  }
  ASSERT_TRUE(session.waitFor([&] { return session.finished(); })) << session.screen();
  EXPECT_EQ(session.exitStatus(), "0");
  EXPECT_EQ(session.modesAfter(), session.modesBefore());
  for (int i = 0; i < 72; ++i) EXPECT_TRUE(session.shows(i)) << i;
  EXPECT_EQ(session.screen().find(kPrompt), std::string::npos);
  EXPECT_EQ(session.screen().find('j'), std::string::npos);  // the keys were not echoed
}

TEST_F(Terminal, ModesComeBackWhenASignalEndsThePause) {
  TerminalSession session("signal");
  session.start();
  ASSERT_TRUE(session.waitFor([&] { return session.promptsAt(22); })) << session.screen();
  std::string tty = session.tmux({"display-message", "-p", "-t", "kav", "#{pane_tty}"}).output;
  tty.pop_back();
  std::string waiting = runCommand({"stty", "-F", tty, "-g"}).output;
  EXPECT_NE(waiting.substr(0, waiting.size() - 1), session.modesBefore());  // raw while waiting
  pid_t pid = session.kavPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(session.waitFor([&] { return session.finished(); })) << session.screen();
  EXPECT_EQ(session.exitStatus(), std::to_string(128 + SIGTERM));
  EXPECT_EQ(session.modesAfter(), session.modesBefore());
}

TEST_F(Terminal, StandardInputIsReadUntilTheEndOfInput) {
  TerminalSession session("stdin", "-Dout.ps -");
  session.start();
  ASSERT_TRUE(session.waitFor([&] { return session.kavPid() > 0; }));
  session.keys("typed (one)");
  session.keys("Enter");
  session.keys("typed two");
  session.keys("Enter");
  ASSERT_TRUE(
      session.waitFor([&] { return session.screen().find("typed two") != std::string::npos; }));
  EXPECT_FALSE(session.finished());  // a line ends nothing: kav reads on to the end of input
  session.keys("C-d");
  ASSERT_TRUE(session.waitFor([&] { return session.finished(); })) << session.screen();
  EXPECT_EQ(session.exitStatus(), "0");
  std::vector<testing::PageImage> images =
      testing::pageImages(testing::withoutCarriageReturns(session.read("out.ps")));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].body, (std::vector<std::string>{"typed \\(one\\)", "typed two"}));
}

}  // namespace
}  // namespace kav
