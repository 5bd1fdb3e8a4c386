// Lines of a structured document folded to 255 characters: where the folds go (inside strings,
// between the elements of arrays, never inside an escape nor before "%"), what is never folded,
// and the same document whatever pieces the writer delivers it in.

#include "postscript/line_folding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kav {
namespace {

std::string xs(size_t count) {
  return std::string(count, 'x');
}

std::string repeated(const std::string& text, size_t count) {
  std::string all;
  for (size_t i = 0; i < count; ++i) all += text;
  return all;
}

/// `input` delivered through a folding sink in pieces of `piece` bytes (0: in one write).
std::string folded(const std::string& input, size_t piece = 0) {
  std::string output;
  std::unique_ptr<DocumentSink> sink = makeFoldingSink(makeMemorySink(&output));
  if (piece == 0) {
    EXPECT_TRUE(sink->write(input.data(), input.size()));
  } else {
    // Two pieces to a call, as the writer's thread gathers them.
    std::vector<std::string_view> pieces;
    for (size_t at = 0; at < input.size(); at += piece) {
      pieces.push_back(std::string_view(input).substr(at, piece));
    }
    for (size_t i = 0; i < pieces.size(); i += 2) {
      EXPECT_TRUE(sink->writePieces(&pieces[i], i + 1 < pieces.size() ? 2 : 1));
    }
  }
  EXPECT_TRUE(sink->close(true));
  return output;
}

struct Case {
  const char* what;
  std::string input;
  std::string expected;
};

// Worked out by hand: a line may hold 255 characters before its CR LF; a fold inside a string
// takes a backslash, so the line before it holds at most 254 of its own; the fold goes at the
// last place that keeps the line within that.
std::vector<Case> cases() {
  return {
      {"a short line", "(abc) putl\r\n", "(abc) putl\r\n"},
      {"255 characters", "(" + xs(248) + ") putl\r\n", "(" + xs(248) + ") putl\r\n"},
      {"256 characters: the fold goes before the string's end", "(" + xs(249) + ") putl\r\n",
       "(" + xs(249) + "\\\r\n) putl\r\n"},
      {"a string of 300", "(" + xs(300) + ") putl\r\n",
       "(" + xs(253) + "\\\r\n" + xs(47) + ") putl\r\n"},
      {"a string of 700 folds twice", "(" + xs(700) + ") putl\r\n",
       "(" + xs(253) + "\\\r\n" + xs(254) + "\\\r\n" + xs(193) + ") putl\r\n"},
      {"an escape stays whole", "(" + xs(252) + "\\(" + xs(10) + ") putl\r\n",
       "(" + xs(252) + "\\\r\n\\(" + xs(10) + ") putl\r\n"},
      {"an octal escape stays whole", "(" + xs(251) + "\\101" + xs(10) + ") show\r\n",
       "(" + xs(251) + "\\\r\n\\101" + xs(10) + ") show\r\n"},
      {"no line begins with %", "(" + xs(253) + "%%Page: 1 1) putl\r\n",
       "(" + xs(252) + "\\\r\nx%%Page: 1 1) putl\r\n"},
      {"an array folds between its elements", "[" + repeated("/a", 200) + "] putgl\r\n",
       "[" + repeated("/a", 127) + "\r\n" + repeated("/a", 73) + "] putgl\r\n"},
      {"a comment is never folded", "%%Title: " + xs(300) + "\r\n", "%%Title: " + xs(300) + "\r\n"},
      {"nor a token outside strings and arrays", xs(300) + "\r\n", xs(300) + "\r\n"},
      {"an empty line", "\r\n", "\r\n"},
  };
}

TEST(FoldingSink, FoldsWhereTheTextStaysTheSame) {
  for (const Case& c : cases()) {
    EXPECT_EQ(folded(c.input), c.expected) << c.what;
  }
}

TEST(FoldingSink, TheSameDocumentWhateverThePieces) {
  std::string input, expected;
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases()) {
      input += c.input + "GS\r\n";
      expected += c.expected + "GS\r\n";
    }
  }
  for (size_t piece : {1, 2, 3, 7, 63, 64, 65, 129, 255, 256, 257, 1000, 100000}) {
    EXPECT_EQ(folded(input, piece), expected) << "pieces of " << piece;
  }
}

// The formatting threads fold lines themselves: the same folds as the sink's, on the hand-worked
// cases and on generated lines of every kind of element (strings with escapes, octal escapes
// and parentheses inside, nested arrays and procedures, names, blanks, comments), with the
// marks of where each line begins moved with them.
TEST(FoldLines, FoldsAsTheSinkDoes) {
  std::string text;
  for (const Case& c : cases()) text += c.input;
  const char* pieces[] = {"(", ")", "\\(", "\\101", "\\1", "\\", "[", "]", "{", "}", "/",
                          "/name", " ", "\t", "%", "x", "ab", "(\\))", "() ", "[/a/b]", "%%"};
  uint32_t state = 7;
  for (int line = 0; line < 3000; ++line) {
    state = state * 1103515245u + 12345u;
    size_t elements = (state >> 16) % 400;
    std::string generated = (state >> 8) % 3 == 0 ? "[" : "";
    for (size_t i = 0; i < elements; ++i) {
      state = state * 1103515245u + 12345u;
      generated += pieces[(state >> 16) % (sizeof pieces / sizeof *pieces)];
    }
    text += generated + ((state >> 4) % 2 == 0 ? "] putgl\r\n" : " putl\r\n");
  }
  std::vector<uint32_t> marks;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    marks.push_back(static_cast<uint32_t>(at));
  }
  std::string out = "before";
  std::vector<uint32_t> moved = marks;
  foldLines(text, moved.data(), moved.size(), out);
  ASSERT_TRUE(out.substr(6) == folded(text));
  // Each mark stands where its line, folded on its own, begins.
  size_t at = 6;
  for (size_t i = 0; i < marks.size(); ++i) {
    ASSERT_EQ(moved[i], at) << i;
    size_t end = text.find('\n', marks[i]) + 1;
    at += folded(text.substr(marks[i], end - marks[i])).size();
  }
}

TEST(FoldingSink, TheLastLineArrivesAtTheClose) {
  EXPECT_EQ(folded("(" + xs(300)), "(" + xs(253) + "\\\r\n" + xs(47));
  EXPECT_EQ(folded("(" + xs(300), 100), "(" + xs(253) + "\\\r\n" + xs(47));
  EXPECT_EQ(folded("(abc"), "(abc");
}

/// A sink that refuses everything.
class RefusingSink : public DocumentSink {
 public:
  explicit RefusingSink(bool* closedComplete) : closedComplete_(closedComplete) {}
  bool write(const char*, size_t) override { return fail("no room"); }
  bool close(bool complete) override {
    *closedComplete_ = complete;
    return true;
  }

 private:
  bool* closedComplete_;
};

TEST(FoldingSink, FailuresOfTheSinkBehindIt) {
  bool closedComplete = true;
  std::unique_ptr<DocumentSink> sink =
      makeFoldingSink(std::make_unique<RefusingSink>(&closedComplete));
  std::string line = "(abc) putl\r\n";
  EXPECT_FALSE(sink->write(line.data(), line.size()));
  EXPECT_EQ(sink->failure(), "no room");
  // The line kept back for its end cannot be delivered either: the sink behind is closed as
  // incomplete.
  EXPECT_TRUE(sink->write("(d", 2));
  EXPECT_FALSE(sink->close(true));
  EXPECT_FALSE(closedComplete);
  EXPECT_EQ(sink->failure(), "no room");
}

}  // namespace
}  // namespace kav
