// Memory that cannot be had ends the process at once with "Out of memory." and status 1, on
// every thread and whatever the other threads hold or wait for: the clean-ups of an interrupted
// run are run, no destructor is, and an earlier output file is left as it was.

#include "app/out_of_memory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/interruption.h"
#include "tests/test_support.h"
#include "textio/document_writer.h"
#include "textio/format_ring.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KAV_SANITIZED 1
#endif
#endif

namespace kav {
namespace {

using testing::RunResult;
using testing::runShell;
using testing::TempDir;

/// Asks for more memory than any host has. The sanitizers' allocators report such a request
/// themselves and never call the new handler: there, what a failed operator new calls is called.
void askForTooMuch() {
#if defined(KAV_SANITIZED)
  std::get_new_handler()();
#else
  static char* volatile kept;  // so that the request is not left out
  volatile size_t size = size_t{1} << 62;
  kept = new char[size];
  delete[] kept;
#endif
}

void markCleanUp() {
  if (write(STDERR_FILENO, "cleaned up\n", 11) < 0) {
  }
}

/// A sink whose every write calls `onWrite`, on the writer's thread.
class CallingSink : public DocumentSink {
 public:
  explicit CallingSink(void (*onWrite)()) : onWrite_(onWrite) {}
  bool write(const char*, size_t) override {
    onWrite_();
    return true;
  }
  bool close(bool) override { return true; }

 private:
  void (*onWrite_)();
};

/// Fills `writer` with `buffers` of its buffers, so that its thread starts and is handed them.
void fillBuffers(DocumentWriter& writer, int buffers) {
  std::string line(1023, 'x');
  line += '\n';
  for (int i = 0; i < buffers * 128; ++i) writer.write(line);
}

/// A part of a document whose formatting calls `work`.
class CallingJob : public FormatJob {
 public:
  explicit CallingJob(void (*work)()) : work_(work) {}
  void format() override { work_(); }
  void finish() override {}
  std::span<const std::string_view> pieces() const override { return {}; }

 private:
  void (*work_)();
};

void onAFormattingThread(void (*work)()) {
  static DocumentWriter writer(makeNullSink());
  static CallingJob job(work);
  writer.writeJob(job, 2);
  writer.finishJobs();
}

// What a child does before it ends. Each writer is static, so that an end that ran the
// destructors of static objects would wait for its thread.
void mainThread() {
  askForTooMuch();
}
void formattingThread() {
  onAFormattingThread(askForTooMuch);
}
void writerThread() {
  static DocumentWriter writer(std::make_unique<CallingSink>(askForTooMuch));
  fillBuffers(writer, 4);
  writer.close();
}
void mainThreadWhileTheWriterWaits() {
  // A reader that never reads: the writer's thread waits in its write for ever.
  int fds[2];
  if (pipe(fds) != 0) _exit(4);
  static DocumentWriter writer(makeDescriptorSink(fds[1], false));
  fillBuffers(writer, 2);
  askForTooMuch();
}
void badAllocThrownOnAFormattingThread() {
  onAFormattingThread([] { throw std::bad_alloc(); });
}
void badArrayLengthThrownOnTheWriterThread() {
  static DocumentWriter writer(
      std::make_unique<CallingSink>([] { throw std::bad_array_new_length(); }));
  fillBuffers(writer, 4);
  writer.close();
}
void otherExceptionOnAFormattingThread() {
  onAFormattingThread([] { throw std::runtime_error("not memory"); });
}

struct Ending {
  int status = -1;  // exit status, or 128 + signal number
  std::string error;
};

/// Runs `body` in a child process set up as a run of kav is, with a clean-up registered;
/// returns how it ended (a child that has not ended in 30 seconds is ended by SIGALRM).
Ending endOf(void (*body)()) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    alarm(30);
    signal(SIGABRT, SIG_DFL);
    endProcessWhenOutOfMemory("Out of memory.\n", 1);
    addCleanUp(markCleanUp);
    body();
    _exit(0);
  }
  close(fds[1]);
  Ending ending;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) ending.error.append(buffer, got);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ending;
}

TEST(OutOfMemory, OnEveryThreadEndsTheProcessAtOnce) {
  struct Case {
    const char* name;
    void (*body)();
  } cases[] = {
      {"the main thread", mainThread},
      {"a formatting thread, while the main thread waits for it", formattingThread},
      {"the writer's thread, while the main thread hands it buffers", writerThread},
      {"the main thread, while the writer's thread waits in a write",
       mainThreadWhileTheWriterWaits},
      {"std::bad_alloc thrown on a formatting thread", badAllocThrownOnAFormattingThread},
      {"std::bad_array_new_length thrown on the writer's thread",
       badArrayLengthThrownOnTheWriterThread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ending ending = endOf(c.body);
    EXPECT_EQ(ending.status, 1);
    EXPECT_EQ(ending.error, "Out of memory.\ncleaned up\n");
  }
}

TEST(OutOfMemory, OtherExceptionsNothingCatchesStillAbort) {
  Ending ending = endOf(otherExceptionOnAFormattingThread);
  EXPECT_EQ(ending.status, 128 + SIGABRT);
  EXPECT_EQ(ending.error.find("Out of memory."), std::string::npos) << ending.error;
  EXPECT_NE(ending.error.find("not memory"), std::string::npos) << ending.error;
}

/// About 20 MB of mixed UTF-8: Latin, Greek, Cyrillic, CJK, emoji, combining marks, tabs,
/// a few bytes that are no UTF-8, and lines from empty to longer than 499 characters.
std::string mixedText() {
  static const char* const kPieces[] = {
      "plain ascii words ",
      "w\xC3\xB6rld ",
      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC ",
      "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 ",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ",
      "\xF0\x9F\x98\x80 ",
      "e\xCC\x81\xCC\x82 ",
      "\tindented ",
      "\xEF\xAC\x81x ",
      "\xFF\xC3 ",
  };
  std::string text;
  text.reserve(21 << 20);
  uint32_t state = 1;
  while (text.size() < (20u << 20)) {
    state = state * 1103515245u + 12345u;
    size_t words = (state >> 16) % 40;
    if ((state >> 8) % 50 == 0) words = 400;  // a line longer than 499 characters
    for (size_t i = 0; i < words; ++i) {
      state = state * 1103515245u + 12345u;
      text += kPieces[(state >> 16) % (sizeof kPieces / sizeof *kPieces)];
    }
    text += '\n';
  }
  return text;
}

TEST(OutOfMemory, UnderAddressSpaceLimitsTheEarlierFileIsKept) {
#if defined(KAV_SANITIZED)
  GTEST_SKIP() << "a sanitized build reserves more address space than any limit here allows";
#endif
  TempDir dir;
  dir.write("mixed.txt", mixedText());
  // Under these limits no installed face can be cut down (the subsetter, a process of its own,
  // cannot even be loaded), so the text path alone is measured: every run is given an empty
  // fontconfig configuration, which leaves it no face (the characters beyond the body font that
  // it does not name print as the mark).
  dir.write("empty.conf", "");
  const std::vector<std::string> noFaces = {"FONTCONFIG_FILE=" + dir.path() + "/empty.conf"};
  ASSERT_EQ(runShell("exec \"$KAV\" -EU -Dwhole.ps mixed.txt", noFaces).status, 0);
  std::string whole = dir.read("whole.ps");
  int outOfMemory = 0;
  // Limits below and above what a run needs (the static binary takes about 5 MB; below about
  // 4.3 MB it cannot even be loaded, and the system ends it before it runs); small thread stacks
  // let the formatting threads and the writer's start under the lower limits, so that memory
  // runs out while they work.
  struct Limits {
    int stack;
    std::vector<int> addressSpace;
  } grid[] = {{8192, {4400, 4500, 5000, 5500, 6000, 7000, 12000, 16000}},
              {256, {4400, 4500, 5000, 5500, 6000, 7000, 8000, 9000}}};
  for (const Limits& limits : grid) {
    int stack = limits.stack;
    for (int limit : limits.addressSpace) {
      SCOPED_TRACE("ulimit -s " + std::to_string(stack) + " -v " + std::to_string(limit));
      dir.write("out.ps", "earlier");
      RunResult run =
          runShell("exec /usr/bin/timeout 60 /bin/sh -c 'ulimit -s " + std::to_string(stack) +
                       " && ulimit -v " + std::to_string(limit) +
                       " && exec \"$KAV\" -EU -Dout.ps mixed.txt'",
                   noFaces);
      if (run.status == 1) {
        ++outOfMemory;
        // The last message, after the banner or, where memory runs out before it, alone.
        EXPECT_TRUE(run.error == "Out of memory.\n" || run.error.ends_with("\nOut of memory.\n"))
            << run.error;
        EXPECT_TRUE(dir.read("out.ps") == "earlier");
      } else {
        EXPECT_EQ(run.status, 0) << run.error;
        EXPECT_TRUE(dir.read("out.ps") == whole);
      }
      EXPECT_EQ(testing::entriesOf("."),
                (std::vector<std::string>{"empty.conf", "mixed.txt", "out.ps", "whole.ps"}));
    }
  }
  EXPECT_GE(outOfMemory, 4);
}

}  // namespace
// The system's faces are started under address space limits that leave fontconfig short of
// memory while it loads its lists: the run ends with the message, or prints, never with a
// signal.
TEST(OutOfMemory, FontconfigShortOfMemoryEndsTheRunWithTheMessage) {
#if defined(KAV_SANITIZED)
  GTEST_SKIP() << "a sanitized build reserves more address space than any limit here allows";
#endif
  TempDir dir;
  dir.write("han.txt", "\xE4\xB8\xAD\xE6\x96\x87\n");  // 中文: a fallback face is needed
  int outOfMemory = 0;
  for (int limit : {4500, 5000, 5500, 6000, 7000, 9000, 12000}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limit));
    dir.write("out.ps", "earlier");
    RunResult run = runShell("exec /usr/bin/timeout 60 /bin/sh -c 'ulimit -v " +
                             std::to_string(limit) + " && exec \"$KAV\" -EU -Dout.ps han.txt'");
    if (run.status == 1) {
      ++outOfMemory;
      EXPECT_TRUE(run.error.ends_with("Out of memory.\n")) << run.error;
      EXPECT_EQ(dir.read("out.ps"), "earlier");
    } else {
      EXPECT_EQ(run.status, 0) << run.error;
      EXPECT_NE(dir.read("out.ps"), "earlier");
    }
  }
  EXPECT_GE(outOfMemory, 1);
}

}  // namespace kav
