// The input reader: lines that cross its block boundary, short reads, and reads that fail.

#include "textio/text_input.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "fuzz/fuzz_cases.h"
#include "platform/descriptors.h"
#include "platform/output_file.h"
#include "tests/test_support.h"
#include "textio/byte_scan.h"
#include "textio/kernels.h"

namespace kav {
namespace {

using testing::TempDir;

/// Every line that `input` delivers with the limit `limit`, until it delivers nothing.
std::vector<std::string> linesOf(TextInput& input, size_t limit = 499) {
  std::vector<std::string> lines;
  for (std::string_view line = input.readLine(limit); !line.empty(); line = input.readLine(limit)) {
    lines.emplace_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

/// A text whose line "straddling the block boundary ...\n" begins 20 bytes before 64 KiB, and
/// whose second block begins with different letters, so that a line gathered from the first
/// block that is overwritten by the second shows. `\r` stands before every newline.
std::string boundaryText() {
  std::string text;
  while (text.size() + 60 < 65536 - 20) text += std::string(57, 'a') + "\r\n";
  text += std::string(65536 - 20 - text.size() - 2, 'b') + "\r\n";
  text += "straddling the block boundary, line end after it\r\n";
  while (text.size() < 3 * 65536) text += std::string(40, 'z') + "\r\n";
  return text;
}

std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

TEST(TextInput, ALineAcrossTheBlockBoundaryIsDeliveredWhole) {
  TempDir dir;
  std::string text = boundaryText();
  dir.write("boundary.txt", text);
  // Whole blocks, and reads of 7 and of 1 byte that put a block boundary into every line.
  for (size_t step : {size_t{0}, size_t{7}, size_t{1}}) {
    std::unique_ptr<fuzz::FailingReads> shortReads;
    if (step != 0) shortReads = std::make_unique<fuzz::FailingReads>(1 << 30, step);
    TextInput input(shortReads ? shortReads->reader() : nullptr);
    ASSERT_TRUE(input.open("boundary.txt"));
    std::vector<std::string> lines = linesOf(input);
    EXPECT_EQ(input.error(), 0);
    size_t straddling = static_cast<size_t>(std::count(text.begin(), text.begin() + 65516, '\n'));
    ASSERT_GT(lines.size(), straddling) << step;
    EXPECT_EQ(lines[straddling], "straddling the block boundary, line end after it\n") << step;
    EXPECT_EQ(joined(lines), withoutCarriageReturns(text)) << step;
  }
}

// The first NUL or form feed of each line is found in the scan for its newline, wherever it
// stands against the 16- and 64-byte scans, and one in a later line is not taken for it.
TEST(TextInput, ALineTellsWhereItsFirstNulOrFormFeedStands) {
  struct Case {
    std::string line;
    size_t stop;  // offset of the first NUL or form feed, or the line's length
  };
  const Case cases[] = {
      {std::string(62, 'a') + "\fb\n", 62},
      {std::string(70, 'c') + "\n", 71},
      {std::string("\0x\n", 3), 0},
      {std::string(10, 'd') + "\n", 11},
      {"e\f\n", 1},
      {std::string(130, 'h') + std::string("\0\f\n", 3), 130},
      {std::string(498, 'f') + std::string(1, '\0'), 498},  // a full line of 499, cut
      {std::string(101, 'g') + "\n", 102},
      {std::string(15, 'i') + "\f", 15},  // the last line, without a newline
  };
  std::string text;
  for (const Case& c : cases) text += c.line;
  TempDir dir;
  dir.write("stops.txt", text);
  // Whole blocks, and reads of 7 bytes, which make most lines cross a block boundary.
  for (size_t step : {size_t{0}, size_t{7}}) {
    std::unique_ptr<fuzz::FailingReads> shortReads;
    if (step != 0) shortReads = std::make_unique<fuzz::FailingReads>(1 << 30, step);
    TextInput input(shortReads ? shortReads->reader() : nullptr);
    ASSERT_TRUE(input.open("stops.txt"));
    for (const Case& c : cases) {
      const char* stop = nullptr;
      std::string_view line = input.readLine(499, stop);
      ASSERT_EQ(line, c.line) << step;
      EXPECT_EQ(static_cast<size_t>(stop - line.data()), c.stop) << step << " " << c.line;
    }
    const char* stop = nullptr;
    EXPECT_TRUE(input.readLine(499, stop).empty());
  }
}

TEST(IsPlainText, EveryByteValueAtEveryPositionOfTheScans) {
  // A byte is plain text when printable ASCII, a tab, a newline or a form feed; the scans take
  // 16 and 32 bytes at a time, so each byte value is tried at each place of such blocks and in
  // the bytes left over after them.
  for (int value = 0; value < 256; ++value) {
    unsigned char c = static_cast<unsigned char>(value);
    bool plain = (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\f';
    for (size_t size : {size_t{1}, size_t{15}, size_t{16}, size_t{33}, size_t{70}}) {
      for (size_t at = 0; at < size; ++at) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(c);
        ASSERT_EQ(isPlainText(text.data(), text.size()), plain)
            << "byte " << value << " at " << at << " of " << size;
      }
    }
  }
  EXPECT_TRUE(isPlainText("", 0));
}

TEST(TextInput, ALineIsKnownPlainWhenItsBlockIsPlainTextOnly) {
  TempDir dir;
  // The first block plain text only; the second holds one accented letter far from most lines.
  std::string first;
  while (first.size() < 65536) first += "plain (text)\twith\ttabs\n";
  first.resize(65536 - 6);
  first += "\nnext\n";
  std::string second = std::string(200, 'x') + "\n" + "caf\xC3\xA9\n" + "ascii\n";
  dir.write("mixed.txt", first + second);
  for (bool watching : {false, true}) {
    TextInput input;
    ASSERT_TRUE(input.open("mixed.txt"));
    input.watchForPlainText(watching);
    std::string_view line = input.readLine(499);
    EXPECT_EQ(line, "plain (text)\twith\ttabs\n");
    EXPECT_EQ(input.lastLinePlain(), watching);
    while (!line.empty() && line != "ascii\n") {
      line = input.readLine(499);
      // A line of the second block is not known plain, even when it is.
      if (line == "ascii\n" || line.starts_with("caf")) {
        EXPECT_FALSE(input.lastLinePlain());
      }
    }
    EXPECT_EQ(line, "ascii\n");
  }
}

TEST(TextInput, AFailedReadEndsTheInputWithWhatWasRead) {
  TempDir dir;
  std::string text = "first line\nsecond line\n" + std::string(1200, 'L') + "\nlast\n";
  dir.write("f.txt", text);
  struct Case {
    off_t failAt;
    size_t step;
    std::vector<std::string> lines;
  } cases[] = {
      {0, 0, {}},
      {5, 0, {"first"}},
      {11, 0, {"first line\n"}},
      {16, 3, {"first line\n", "secon"}},
      {600, 0, {"first line\n", "second line\n", std::string(499, 'L'), std::string(78, 'L')}},
      {600, 5, {"first line\n", "second line\n", std::string(499, 'L'), std::string(78, 'L')}},
  };
  for (const Case& c : cases) {
    fuzz::FailingReads failing(c.failAt, c.step);
    TextInput input(failing.reader());
    ASSERT_TRUE(input.open("f.txt"));
    EXPECT_EQ(linesOf(input), c.lines) << c.failAt << "/" << c.step;
    EXPECT_EQ(input.error(), EIO) << c.failAt;
    EXPECT_TRUE(input.readLine(499).empty());
  }
  // A Ctrl-Z ends the input before the failing read is made.
  dir.write("z.txt",
            "ab\x1A"
            "cd\n");
  fuzz::FailingReads failing(10, 1);
  TextInput input(failing.reader());
  ASSERT_TRUE(input.open("z.txt"));
  EXPECT_EQ(linesOf(input), std::vector<std::string>{"ab"});
  EXPECT_EQ(input.error(), 0);
}

TEST(TextInput, AKeptCtrlZEndsTheInputOnlyAsItsLastByte) {
  TempDir dir;
  const std::string z = "\x1A";
  const std::string block(TextInput::kBlockSize - 1, 'x');  // a Ctrl-Z after it ends a block
  struct Case {
    std::string name;
    std::string text;
    bool keep;
    size_t step;  // bytes a read delivers at most, as a pipe may (0: a whole block)
    std::string delivered;
  } cases[] = {
      {"inside, dropped from there on", "a" + z + "b\nc\n", false, 0, "a"},
      {"inside, kept", "a" + z + "b\nc\n", true, 0, "a" + z + "b\nc\n"},
      {"the last byte", "a\nb" + z, true, 0, "a\nb"},
      {"the last of two", "a" + z + z, true, 0, "a" + z},
      {"the only byte", z, true, 0, ""},
      {"before a carriage return", "a" + z + "\r\n", true, 0, "a" + z + "\n"},
      {"ending a block, text after it", block + z + "y\n", true, 0, block + z + "y\n"},
      {"ending a block that ends the file", block + z, true, 0, block},
      {"ending a block, not kept", block + z + "y\n", false, 0, block},
      {"read a byte at a time", "a" + z + "b" + z, true, 1, "a" + z + "b"},
      {"read three at a time", "ab" + z + z + "cd" + z, true, 3, "ab" + z + z + "cd"},
  };
  for (const Case& c : cases) {
    dir.write("z.txt", c.text);
    fuzz::FailingReads reads(1 << 30, c.step);
    TextInput input(reads.reader());
    ASSERT_TRUE(input.open("z.txt"));
    input.keepInnerCtrlZ(c.keep);
    EXPECT_EQ(joined(linesOf(input)), c.delivered) << c.name;
    EXPECT_EQ(input.error(), 0) << c.name;
    // Opened again, the first Ctrl-Z ends it.
    ASSERT_TRUE(input.open("z.txt"));
    EXPECT_EQ(joined(linesOf(input)), c.text.substr(0, c.text.find(z))) << c.name;
  }
  // A Ctrl-Z held back when the next read fails: the text ends before it, as the failure says.
  dir.write("z.txt", "ab" + z + "cd\n");
  fuzz::FailingReads failing(3, 1);
  TextInput input(failing.reader());
  ASSERT_TRUE(input.open("z.txt"));
  input.keepInnerCtrlZ(true);
  EXPECT_EQ(joined(linesOf(input)), "ab");
  EXPECT_EQ(input.error(), EIO);
}

TEST(TextInput, AHeldInputIsReadTwiceAndAFailedCopyFailsTheSecondRead) {
  TempDir dir;
  const std::string text = "first line\nsecond line\n";
  for (bool failing : {false, true}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(ends[1]);
    std::string path = "/dev/fd/" + std::to_string(ends[0]);
    {
      // The failing reader asks a pipe for its offset, which fails: the copy's first read fails.
      std::unique_ptr<fuzz::FailingReads> reads;
      if (failing) reads = std::make_unique<fuzz::FailingReads>(11, 0);
      ASSERT_TRUE(TextInput::holdInput(path, reads ? reads->reader() : nullptr));
    }
    close(ends[0]);  // the pipe is read no more: both opens read the copy
    std::vector<std::string> lines;
    if (!failing) lines = {"first line\n", "second line\n"};
    for (int read = 0; read < 2; ++read) {
      TextInput input;
      ASSERT_TRUE(input.open(path)) << read;
      EXPECT_EQ(linesOf(input), lines) << failing << " " << read;
      // The failure is told once, by the second read, where the copy ends.
      EXPECT_EQ(input.error(), failing && read == 1 ? ESPIPE : 0) << failing << " " << read;
    }
  }
  // A regular file is left as it is and simply opened twice.
  dir.write("f.txt", text);
  ASSERT_TRUE(TextInput::holdInput("f.txt"));
  dir.write("f.txt", "changed\n");
  TextInput input;
  ASSERT_TRUE(input.open("f.txt"));
  EXPECT_EQ(linesOf(input), std::vector<std::string>{"changed\n"});
}

/// The descriptors the process has open.
int openDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    --count;  // the directory's own
  }
  return count;
}

/// FIFOs `fifo0`, `fifo1`, ... in the working directory, one for each text, and a thread that
/// writes each text into its FIFO once a reader opens it, in order, and then closes it.
class FifoWriters {
 public:
  explicit FifoWriters(std::vector<std::string> texts) : texts_(std::move(texts)) {
    savedPipeSignal_ = signal(SIGPIPE, SIG_IGN);
    for (size_t i = 0; i < texts_.size(); ++i) EXPECT_EQ(mkfifo(path(i).c_str(), 0600), 0);
    writer_ = std::thread([this] {
      for (size_t i = 0; i < texts_.size(); ++i) {
        int fd = -1;
        // Waits for the reader without blocking, so that a test that fails ends.
        while (!stop_ && (fd = ::open(path(i).c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        if (fd < 0) return;
        fcntl(fd, F_SETFL, 0);
        // A reader that stops early leaves the rest unwritten.
        if (write(fd, texts_[i].data(), texts_[i].size()) < 0) {
          EXPECT_EQ(errno, EPIPE);
        }
        ::close(fd);
      }
    });
  }
  ~FifoWriters() {
    stop_ = true;
    writer_.join();
    signal(SIGPIPE, savedPipeSignal_);
  }
  static std::string path(size_t i) { return "fifo" + std::to_string(i); }

 private:
  std::vector<std::string> texts_;
  std::atomic<bool> stop_ = false;
  std::thread writer_;
  void (*savedPipeSignal_)(int) = SIG_DFL;
};

/// The reads of `readFailingAfter`: a read fails with EIO once this many bytes were delivered.
size_t deliverBeforeFailing = 0;
size_t deliveredSoFar = 0;

ssize_t readFailingAfter(int fd, void* buffer, size_t size) {
  if (deliveredSoFar >= deliverBeforeFailing) {
    errno = EIO;
    return -1;
  }
  size_t left = deliverBeforeFailing - deliveredSoFar;
  ssize_t got = read(fd, buffer, size < left ? size : left);
  if (got > 0) deliveredSoFar += static_cast<size_t>(got);
  return got;
}

// Several inputs held at once, each read back whole by every open asked for, in rounds as a
// run reads them (all once, then each again); a copy whose read failed reads what was copied,
// and its last open reports the failure. Asking again while opens are left changes nothing.
TEST(TextInput, InputsHeldAtOnceAreEachReadAsOftenAsAsked) {
  const std::vector<std::string> texts = {"first\r\nsecond\n", "", boundaryText(),
                                          "no newline at the end"};
  struct Case {
    int reads;
    bool failing;  // each copy's read fails after its first 20 bytes
  } cases[] = {{2, false}, {3, false}, {3, true}, {1, false}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string name = std::to_string(c.reads) + (c.failing ? " failing" : "");
    const int before = openDescriptors();
    {
      FifoWriters writers(texts);
      for (size_t i = 0; i < texts.size(); ++i) {
        deliverBeforeFailing = 20;
        deliveredSoFar = 0;
        ASSERT_TRUE(TextInput::holdInput(FifoWriters::path(i),
                                         c.failing ? readFailingAfter : nullptr, c.reads))
            << name;
      }
    }
    // The copies share one descriptor.
    EXPECT_EQ(openDescriptors(), before + 1) << name;
    for (int round = 0; round < c.reads; ++round) {
      for (size_t i = 0; i < texts.size(); ++i) {
        const std::string where = name + " round " + std::to_string(round) + " input " +
                                  std::to_string(i);
        // Held already with opens left: nothing is opened or copied again.
        ASSERT_TRUE(TextInput::holdInput(FifoWriters::path(i))) << where;
        std::string expected = texts[i];
        if (c.failing) expected.resize(std::min<size_t>(expected.size(), 20));
        TextInput input;
        ASSERT_TRUE(input.open(FifoWriters::path(i))) << where;
        EXPECT_EQ(joined(linesOf(input)), withoutCarriageReturns(expected)) << where;
        EXPECT_EQ(input.bytesTaken(), expected.size()) << where;
        bool reported = c.failing && round == c.reads - 1 && texts[i].size() >= 20;
        EXPECT_EQ(input.error(), reported ? EIO : 0) << where;
      }
    }
    // Every open used and closed: the held file is gone.
    EXPECT_EQ(openDescriptors(), before) << name;
  }
}

// Inputs held before any is read cost one descriptor together, not one each, even where the
// process may have far fewer open than there are inputs.
TEST(TextInput, ThousandsOfHeldInputsShareOneDescriptor) {
  TempDir dir;
  constexpr size_t kInputs = 2000;
  std::vector<std::string> texts;
  for (size_t i = 0; i < kInputs; ++i) {
    texts.push_back("input " + std::to_string(i) + "\n" + std::string(i % 97, 'x') + "\n");
  }
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int before = openDescriptors();
  rlimit fewer = saved;
  fewer.rlim_cur = static_cast<rlim_t>(before + 32);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &fewer), 0);
  {
    FifoWriters writers(texts);
    for (size_t i = 0; i < kInputs; ++i) {
      ASSERT_TRUE(TextInput::holdInput(FifoWriters::path(i))) << i;
    }
  }
  EXPECT_EQ(openDescriptors(), before + 1);
  // Read as a run reads them: each once, then each again, the second open of each its last.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < kInputs; ++i) {
      TextInput input;
      ASSERT_TRUE(input.open(FifoWriters::path(i))) << round << " " << i;
      ASSERT_EQ(joined(linesOf(input)), texts[i]) << round << " " << i;
    }
  }
  EXPECT_EQ(openDescriptors(), before);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

/// The descriptors the process has open, by number.
std::vector<int> descriptorNumbers() {
  std::vector<int> numbers;
  if (DIR* dir = opendir("/proc/self/fd")) {
    int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own) {
        numbers.push_back(std::atoi(entry->d_name));
      }
    }
    closedir(dir);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// The space of a copy goes back once its last open is closed, while the others stay readable.
TEST(TextInput, AHeldCopysSpaceGoesBackWhenItsLastOpenCloses) {
  TempDir dir;
  const std::vector<std::string> texts = {std::string(1 << 20, 'a') + "\n",
                                          std::string(1 << 20, 'b') + "\n"};
  const std::vector<int> before = descriptorNumbers();
  {
    FifoWriters writers(texts);
    for (size_t i = 0; i < texts.size(); ++i) {
      ASSERT_TRUE(TextInput::holdInput(FifoWriters::path(i), nullptr, 1));
    }
  }
  std::vector<int> after = descriptorNumbers(), added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  ASSERT_EQ(added.size(), 1u);
  auto used = [&] {
    struct stat info;
    EXPECT_EQ(fstat(added[0], &info), 0);
    return static_cast<long long>(info.st_blocks) * 512;
  };
  EXPECT_GE(used(), 2 << 20);
  {
    TextInput input;
    ASSERT_TRUE(input.open(FifoWriters::path(0)));
    EXPECT_EQ(joined(linesOf(input, 512)), texts[0]);
    EXPECT_GE(used(), 2 << 20);  // still being read
  }
  // Where the temporary directory's file system cannot give space back, it comes back with
  // the file.
  int probe = openUnnamedFile(temporaryDirectory(), 0600);
  ASSERT_GE(probe, 0);
  ASSERT_TRUE(writeAll(probe, texts[0].data(), texts[0].size()));
  if (releaseFileBytes(probe, 0, texts[0].size())) {
    EXPECT_LT(used(), (1 << 20) + (1 << 18));
  }
  close(probe);
  TextInput input;
  ASSERT_TRUE(input.open(FifoWriters::path(1)));
  EXPECT_EQ(joined(linesOf(input, 512)), texts[1]);
  input.close();
  EXPECT_EQ(descriptorNumbers(), before);
}

// The standard input held for three reads: each reads it whole, and every later open
// delivers nothing, as after the standard input was read.
TEST(TextInput, TheStandardInputHeldForThreeReads) {
  const std::string text = boundaryText();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread writer([&] {
    EXPECT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(ends[1]);
  });
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
  close(ends[0]);
  ASSERT_TRUE(TextInput::holdStandardInput(nullptr, 3));
  writer.join();
  ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
  close(saved);
  for (int read = 0; read < 5; ++read) {
    // Held, or read already: nothing changes.
    ASSERT_TRUE(TextInput::holdStandardInput(nullptr, 3)) << read;
    TextInput input;
    ASSERT_TRUE(input.openStandardInput()) << read;
    EXPECT_EQ(joined(linesOf(input)), read < 3 ? withoutCarriageReturns(text) : "") << read;
    EXPECT_EQ(input.error(), 0) << read;
  }
}

// A file read up to what an earlier read took of it reads the same bytes, however it grew
// since: whole blocks and lines cut where the earlier read stopped, carriage returns and a
// Ctrl-Z that ended the text counted as they stand in the file.
TEST(TextInput, AFileReadAtMostWhatAnEarlierReadTookIgnoresWhatItGrew) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string text;
    size_t firstLines;  // lines the first read takes (0: all)
    std::string grown;
  } cases[] = {
      {"small, read whole", "a\r\nb\r\n", 0, "c\r\n"},
      {"ending inside a line", "a\nbc", 0, "d\n"},
      {"several blocks, read whole", boundaryText(), 0, std::string(70000, 'g') + "\n"},
      {"stopped in the first block", boundaryText(), 3, "more\n"},
      {"ended by a Ctrl-Z", "ab\x1A" "cd\n", 0, "ef\n"},
      {"empty", "", 0, "now text\n"},
  };
  for (const Case& c : cases) {
    dir.write("f.txt", c.text);
    TextInput input;
    ASSERT_TRUE(input.open("f.txt")) << c.name;
    std::string first;
    if (c.firstLines == 0) {
      first = joined(linesOf(input));
    } else {
      for (size_t i = 0; i < c.firstLines; ++i) first += input.readLine(499);
    }
    uint64_t taken = input.bytesTaken();
    // A read takes whole blocks.
    EXPECT_EQ(taken, std::min<size_t>(c.text.size(), c.firstLines == 0 ? c.text.size()
                                                                       : TextInput::kBlockSize))
        << c.name;
    dir.write("f.txt", c.text + c.grown);
    ASSERT_TRUE(input.open("f.txt")) << c.name;
    input.readAtMost(taken);
    std::string again = joined(linesOf(input));
    EXPECT_EQ(input.bytesTaken(), taken) << c.name;
    std::string expected = withoutCarriageReturns(c.text.substr(0, taken));
    EXPECT_EQ(again, expected.substr(0, expected.find('\x1A'))) << c.name;
    EXPECT_EQ(again.substr(0, first.size()), first) << c.name;
    // Without the limit the file reads as it is now.
    ASSERT_TRUE(input.open("f.txt")) << c.name;
    std::string now = withoutCarriageReturns(c.text + c.grown);
    EXPECT_EQ(joined(linesOf(input)), now.substr(0, now.find('\x1A'))) << c.name;
  }
}

TEST(TextInput, RealReadErrors) {
  TempDir dir;
  mkdir("directory", 0755);
  struct Case {
    const char* path;
    int error;
  } cases[] = {{"/proc/self/mem", EIO}, {"directory", EISDIR}};
  for (const Case& c : cases) {
    TextInput input;
    ASSERT_TRUE(input.open(c.path)) << c.path;
    EXPECT_TRUE(input.readLine(499).empty()) << c.path;
    EXPECT_EQ(input.error(), c.error) << c.path;
    // Opening another file starts afresh.
    dir.write("ok.txt", "ok\n");
    ASSERT_TRUE(input.open("ok.txt"));
    EXPECT_EQ(linesOf(input), std::vector<std::string>{"ok\n"});
    EXPECT_EQ(input.error(), 0);
  }
}

/// A text of lines that runs must take or leave: short and empty lines, lines of 498 to 500
/// characters and longer ones, NULs and form feeds, carriage returns, a line of tabs and
/// parentheses, in an order drawn from `seed`, over a few blocks.
std::string mixedLines(unsigned seed, size_t size) {
  const std::string pieces[] = {"short\n",
                                "\n",
                                std::string(498, 'a') + "\n",
                                std::string(499, 'b') + "\n",
                                std::string(500, 'c') + "\n",
                                std::string(1500, 'd') + "\n",
                                std::string(3000, 'e'),
                                std::string("nul\0inside\n", 11),
                                "form\ffeed\n",
                                "\f",
                                "carriage\r\n",
                                "\t(x) \\y\t\n",
                                std::string(61, 'f') + "\n"};
  std::string text;
  unsigned state = seed;
  while (text.size() < size) {
    state = state * 1103515245 + 12345;
    // Mostly short lines, as text has them.
    unsigned pick = (state >> 16) % 40;
    text += pieces[pick < std::size(pieces) ? pick : (pick % 2 == 0 ? 0 : 12)];
  }
  return text;
}

/// The lines `input` delivers when runs (of at least `atLeast` bytes or `mostLines` lines) are
/// asked for before each line read, as the printer asks (no runs while a line of more than `limit`
/// goes on unless `cut`), each run split into its lines by its newlines and cuts; the count of each
/// run is checked against its lines.
std::vector<std::string> linesByRuns(TextInput& input, bool cut, size_t atLeast, size_t mostLines) {
  std::vector<std::string> lines;
  bool inLongLine = false;
  std::vector<uint32_t> cuts(TextInput::kBlockSize / 499 + 1);
  while (true) {
    if (cut || !inLongLine) {
      size_t count = 0, cutCount = 0;
      std::string_view run = input.readWholeLines(499, atLeast, mostLines, count,
                                                  cut ? cuts.data() : nullptr, cutCount);
      if (!run.empty()) {
        size_t before = lines.size();
        size_t start = 0, nextCut = 0;
        while (start < run.size()) {
          size_t end = run.find('\n', start);
          end = end == std::string_view::npos ? run.size() : end + 1;
          if (nextCut < cutCount && cuts[nextCut] <= end) end = cuts[nextCut++];
          lines.emplace_back(run.substr(start, end - start));
          start = end;
        }
        EXPECT_EQ(lines.size() - before, count);
        EXPECT_EQ(nextCut, cutCount);
        EXPECT_TRUE(run.back() == '\n' || (cutCount > 0 && cuts[cutCount - 1] == run.size()));
        continue;
      }
    }
    std::string_view line = input.readLine(499);
    if (line.empty()) return lines;
    inLongLine = line.back() != '\n';
    lines.emplace_back(line);
  }
}

// Runs of whole lines are exactly the lines read one by one, with and without the parts that
// long lines are cut into, however much a run is asked to take and however the reads fall.
TEST(TextInput, RunsOfWholeLinesAreTheLinesReadOneByOne) {
  TempDir dir;
  for (unsigned seed : {1u, 2u, 3u}) {
    std::string text = mixedLines(seed, 5 * 65536);
    dir.write("mixed.txt", text);
    std::vector<std::string> expected;
    {
      TextInput input;
      ASSERT_TRUE(input.open("mixed.txt"));
      expected = linesOf(input);
    }
    for (bool cut : {false, true}) {
      for (size_t atLeast : {size_t{1}, size_t{700}, size_t{32768}, size_t{1} << 20}) {
        for (size_t step : {size_t{0}, size_t{4099}}) {
          std::unique_ptr<fuzz::FailingReads> shortReads;
          if (step != 0) shortReads = std::make_unique<fuzz::FailingReads>(1 << 30, step);
          TextInput input(shortReads ? shortReads->reader() : nullptr);
          ASSERT_TRUE(input.open("mixed.txt"));
          EXPECT_TRUE(linesByRuns(input, cut, atLeast, atLeast < 1000 ? 3 : 100000) == expected)
              << seed << " " << cut << " " << atLeast << " " << step;
        }
      }
    }
  }
}

// The newlines of a window of 64 are found wherever they stand, and a NUL or form feed is
// noticed at every position, among bytes of every value.
TEST(NewlinesIn64, EveryPositionOfTheWindow) {
  for (int at = 0; at < 64; ++at) {
    for (char c : {'\n', '\0', '\f', '\r', 'x', '\x8a'}) {
      char window[64];
      for (int i = 0; i < 64; ++i) window[i] = static_cast<char>('!' + i);
      window[at] = c;
      window[(at * 7 + 3) % 64] = '\n';
      uint64_t expected = 0;
      for (int i = 0; i < 64; ++i) expected |= uint64_t{window[i] == '\n'} << i;
      bool stops = false;
      EXPECT_EQ(newlinesIn64(window, stops), expected) << at;
      EXPECT_EQ(stops, c == '\0' || c == '\f') << at;
#if defined(KAV_WIDE_NEWLINES)
      if (kernels().avx2) {
        stops = false;
        EXPECT_EQ(newlinesIn64Wide(window, stops), expected) << at;
        EXPECT_EQ(stops, c == '\0' || c == '\f') << at;
      }
#endif
    }
  }
}

}  // namespace
}  // namespace kav
