// The document writer: MS-DOS line ends, buffering across its capacity, and failures that are
// remembered until the close reports them.

#include "textio/document_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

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

// Held texts of every size, small ones copied and large ones handed to the writer's thread as
// they are, arrive where they were written among the writer's own text, and a held writer goes
// on empty after each.
TEST(DocumentWriter, HeldTextsArriveInPlace) {
  std::string bytes, expected;
  DocumentWriter writer(makeMemorySink(&bytes));
  DocumentWriter held;
  const size_t sizes[] = {0, 100, 20000, 70000, 300000, 5, 600000, 16 * 1024, 16 * 1024 + 1};
  for (int round = 0; round < 3; ++round) {
    for (size_t size : sizes) {
      std::string own = "own " + std::to_string(size) + "\n";
      writer.write(own);
      expected += "own " + std::to_string(size) + "\r\n";
      std::string text(size, static_cast<char>('a' + size % 26));
      held.write(text);  // beyond its 256 KiB the held writer grows
      EXPECT_EQ(held.heldSize(), size);
      writer.writeHeld(held);
      expected += text;
      EXPECT_EQ(held.heldSize(), 0u);
    }
  }
  EXPECT_TRUE(writer.close());
  EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes instead of " << expected.size();
}

TEST(DocumentWriter, AFailureAmongHeldTextsStopsTheRest) {
  std::string bytes;
  int closes = 0;
  bool complete = true;
  DocumentWriter writer(std::make_unique<FailingSink>(500000, &bytes, &closes, &complete));
  DocumentWriter held;
  for (int i = 0; i < 20; ++i) {
    held.spaces(100000);
    writer.writeHeld(held);
  }
  EXPECT_FALSE(writer.close());
  EXPECT_EQ(writer.failure(), "no room");
  EXPECT_LE(bytes.size(), 500000u);
  EXPECT_EQ(bytes, std::string(bytes.size(), ' '));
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
    DocumentWriter held;
    for (int i = 0; i < 200; ++i) {
      std::string own = "line " + std::to_string(i);
      writer.write(own);
      expected += own;
      std::string text(static_cast<size_t>(17000 + 3001 * (i % 37)),
                       static_cast<char>('A' + i % 26));
      held.write(text);
      writer.writeHeld(held);
      expected += text;
    }
    EXPECT_TRUE(writer.close());
  }
  reader.join();
  EXPECT_TRUE(received == expected) << received.size() << " bytes instead of " << expected.size();
}
#endif

}  // namespace
}  // namespace kav
