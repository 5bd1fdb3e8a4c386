// The document writer: MS-DOS line ends, buffering across its capacity, and failures that are
// remembered until the close reports them.

#include "textio/document_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace kav {
namespace {

/// A sink that takes `budget` bytes and then refuses, and records how it was closed.
class FailingSink : public DocumentSink {
 public:
  FailingSink(size_t budget, std::string* bytes, int* closes, bool* complete)
      : budget_(budget), bytes_(bytes), closes_(closes), complete_(complete) {}
  bool write(const char* data, size_t size) override {
    if (size > budget_) return fail("no room");
    budget_ -= size;
    bytes_->append(data, size);
    return true;
  }
  bool close(bool complete) override {
    ++*closes_;
    *complete_ = complete;
    return complete || fail("closed incomplete");
  }

 private:
  size_t budget_;
  std::string* bytes_;
  int* closes_;
  bool* complete_;
};

TEST(DocumentWriter, EveryNewlineBecomesCarriageReturnLineFeed) {
  std::string bytes;
  DocumentWriter writer(makeMemorySink(&bytes));
  writer.write("a\nb\n\nc");
  writer.put('\n');
  writer.put('d');
  char* direct = writer.reserve(3);
  std::memcpy(direct, "(e)", 3);
  writer.commit(direct + 3);
  writer.spaces(3);
  writer.writeNumber(-32768);
  writer.writeNumber(70000);
  EXPECT_TRUE(writer.close());
  EXPECT_EQ(bytes, "a\r\nb\r\n\r\nc\r\nd(e)   -3276870000");
  EXPECT_FALSE(writer.close());  // closed once only
}

TEST(DocumentWriter, LargeWritesPassThroughTheBuffer) {
  std::string bytes;
  DocumentWriter writer(makeMemorySink(&bytes));
  std::string line(1000, 'x');
  line += '\n';
  for (int i = 0; i < 300; ++i) writer.write(line);
  writer.spaces(200000);
  EXPECT_TRUE(writer.close());
  EXPECT_EQ(bytes.size(), 300u * 1002 + 200000);
  EXPECT_EQ(bytes.substr(999, 4), "x\r\nx");
}

TEST(DocumentWriter, AFailureIsReportedAtTheCloseAndNothingFollowsIt) {
  std::string bytes;
  int closes = 0;
  bool complete = true;
  DocumentWriter writer(std::make_unique<FailingSink>(100000, &bytes, &closes, &complete));
  writer.spaces(300000);  // more than the sink takes
  writer.write("after\n");
  EXPECT_FALSE(writer.close());
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(complete);                  // the sink is told, so that it can discard what it has
  EXPECT_EQ(writer.failure(), "no room");  // the first failure, not the close's
  EXPECT_LE(bytes.size(), 100000u);
  EXPECT_EQ(bytes.find("after"), std::string::npos);
}

/// A document of `lines` numbered lines, many buffers long: "0\n1\n2\n...".
std::string numberedLines(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += std::to_string(i) + "\n";
  return text;
}

TEST(DocumentWriter, ALongDocumentArrivesWholeAndInOrder) {
  std::string text = numberedLines(600000);  // about 4 MB: the buffers rotate many times
  std::string bytes;
  DocumentWriter writer(makeMemorySink(&bytes));
  for (size_t at = 0; at < text.size(); at += 1000) writer.write(text.substr(at, 1000));
  EXPECT_TRUE(writer.close());
  std::string expected;
  for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes instead of " << expected.size();
}

TEST(DocumentWriter, AFailureAfterManyBuffersStopsTheRest) {
  // The sink takes 1,000,000 bytes: a few buffers, then a refusal, after which the last short
  // buffer would still fit but must not follow.
  std::string bytes;
  int closes = 0;
  bool complete = true;
  DocumentWriter writer(std::make_unique<FailingSink>(1000000, &bytes, &closes, &complete));
  writer.spaces(3000000);
  // The failure is known while the document is written, not only at the close, so that
  // whoever writes it can stop.
  for (int i = 0; i < 5000 && !writer.failing().load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(writer.failing().load());
  writer.write("tail\n");
  EXPECT_FALSE(writer.close());
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(complete);
  EXPECT_EQ(writer.failure(), "no room");
  EXPECT_LE(bytes.size(), 1000000u);
  EXPECT_EQ(bytes, std::string(bytes.size(), ' '));  // what arrived is the document's start
}

TEST(DocumentWriter, ALongDocumentLeftUnclosedEndsWithTheWriter) {
  std::string bytes;
  {
    DocumentWriter writer(makeMemorySink(&bytes));
    writer.spaces(2000000);
  }  // no close: the writer still delivers what it handed on and stops its thread
  EXPECT_GE(bytes.size(), 1000000u);
  EXPECT_LE(bytes.size(), 2000000u);
}

/// A part of the document made apart: `size` bytes of one letter, made by `format` on
/// whichever thread formats it; `finish` notes the order in which the parts were finished.
class LetterJob : public FormatJob {
 public:
  void set(size_t size, char letter, std::vector<int>* finished, int number) {
    size_ = size;
    letter_ = letter;
    finished_ = finished;
    number_ = number;
  }
  void format() override {
    text_.assign(size_, letter_);
    if (slow_) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  void finish() override { finished_->push_back(number_); }
  std::span<const std::string_view> pieces() const override {
    piece_ = text_;
    return {&piece_, 1};
  }
  bool slow_ = false;

 private:
  size_t size_ = 0;
  char letter_ = 'a';
  std::vector<int>* finished_ = nullptr;
  int number_ = 0;
  std::string text_;
  mutable std::string_view piece_;
};

/// A sink that takes its time over each write, as a slow disk or a slow reader of a pipe does.
class SlowSink : public DocumentSink {
 public:
  explicit SlowSink(std::string* bytes) : bytes_(bytes) {}
  bool write(const char* data, size_t size) override {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    bytes_->append(data, size);
    return true;
  }
  bool close(bool) override { return true; }

 private:
  std::string* bytes_;
};

// Parts formatted apart, small and large, arrive where they were handed over among the
// writer's own text, each once and whole, and are finished in the order handed over, whatever
// the number of formatting threads and however slow the sink or the formatting is; a sink
// that fails part-way stops the rest, and the close reports it. No run hangs: each waits only
// for work that another thread does.
TEST(DocumentWriter, PartsFormattedApartArriveInPlaceWhateverTheThreads) {
  struct Case {
    const char* sink;  // "memory", "slow" or "failing"
    bool slowJobs;
  };
  for (int formatters : {0, 1, 4, -1}) {
    for (Case c : {Case{"memory", false}, Case{"memory", true}, Case{"slow", false},
                   Case{"failing", true}}) {
      std::string bytes, expected;
      int closes = 0;
      bool complete = true;
      std::unique_ptr<DocumentSink> sink;
      if (std::strcmp(c.sink, "slow") == 0) {
        sink = std::make_unique<SlowSink>(&bytes);
      } else if (std::strcmp(c.sink, "failing") == 0) {
        sink = std::make_unique<FailingSink>(300000, &bytes, &closes, &complete);
      } else {
        sink = makeMemorySink(&bytes);
      }
      DocumentWriter writer(std::move(sink));
      std::vector<int> finished;
      LetterJob jobs[6];
      unsigned long long places[6] = {};
      const size_t sizes[] = {0, 100, 20000, 70000, 300000, 5, 16 * 1024, 16 * 1024 + 1};
      int handed = 0;
      for (int round = 0; round < 4; ++round) {
        for (size_t size : sizes) {
          LetterJob& job = jobs[handed % 6];
          if (handed >= 6) writer.awaitWritten(places[handed % 6]);
          std::string own = "own " + std::to_string(handed) + "\n";
          writer.write(own);
          expected += "own " + std::to_string(handed) + "\r\n";
          char letter = static_cast<char>('a' + handed % 26);
          job.set(size, letter, &finished, handed);
          job.slow_ = c.slowJobs;
          places[handed % 6] = writer.writeJob(job, formatters);
          expected += std::string(size, letter);
          ++handed;
          if (handed % 3 == 0) writer.finishFormattedJobs();
        }
      }
      writer.finishJobs();
      std::string label = std::string(c.sink) + " " + std::to_string(formatters);
      std::vector<int> order(static_cast<size_t>(handed));
      for (int i = 0; i < handed; ++i) order[static_cast<size_t>(i)] = i;
      EXPECT_EQ(finished, order) << label;
      if (std::strcmp(c.sink, "failing") == 0) {
        EXPECT_FALSE(writer.close()) << label;
        EXPECT_EQ(writer.failure(), "no room") << label;
        EXPECT_TRUE(expected.compare(0, bytes.size(), bytes) == 0) << label;
        EXPECT_LE(bytes.size(), 300000u) << label;
      } else {
        EXPECT_TRUE(writer.close()) << label;
        EXPECT_TRUE(bytes == expected)
            << label << ": " << bytes.size() << " bytes instead of " << expected.size();
      }
    }
  }
}

#if !defined(_WIN32)
// On a descriptor the queued buffers go out in gathered writes, to a pipe whose reader is
// slow too: every byte arrives once, in order.
TEST(DocumentWriter, GatheredWritesToAPipeArriveWholeAndInOrder) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string received;
  std::thread reader([&] {
    char part[1000];  // small reads, so that the pipe is often full
    ssize_t got;
    while ((got = read(ends[0], part, sizeof part)) > 0)
      received.append(part, static_cast<size_t>(got));
    close(ends[0]);
  });
  std::string expected;
  {
    DocumentWriter writer(makeDescriptorSink(ends[1], true));
    std::vector<int> finished;
    LetterJob jobs[6];
    unsigned long long places[6] = {};
    for (int i = 0; i < 200; ++i) {
      std::string own = "line " + std::to_string(i);
      writer.write(own);
      expected += own;
      if (i >= 6) writer.awaitWritten(places[i % 6]);
      size_t size = static_cast<size_t>(17000 + 3001 * (i % 37));
      char letter = static_cast<char>('A' + i % 26);
      jobs[i % 6].set(size, letter, &finished, i);
      places[i % 6] = writer.writeJob(jobs[i % 6], 3);
      expected += std::string(size, letter);
    }
    EXPECT_TRUE(writer.close());
  }
  reader.join();
  EXPECT_TRUE(received == expected) << received.size() << " bytes instead of " << expected.size();
}
#endif

}  // namespace
}  // namespace kav
