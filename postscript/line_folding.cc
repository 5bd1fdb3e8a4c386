#include "postscript/line_folding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textio/byte_scan.h"

namespace kav {
namespace {

constexpr size_t kLongest = kLongestStructuredLine;

bool isOctal(char c) {
  return c >= '0' && c <= '7';
}
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
// Characters that begin a token whatever stands before them, and that end one.
bool beginsToken(char c) {
  return c == '(' || c == '[' || c == '{' || c == '/';
}
bool endsToken(char c) {
  return c == ')' || c == ']' || c == '}';
}

/// A bit for each line feed of the 64 bytes at `p`.
uint64_t lineFeedsIn64(const char* p) {
  return uint64_t{matchesIn16<'\n'>(p)} | uint64_t{matchesIn16<'\n'>(p + 16)} << 16 |
         uint64_t{matchesIn16<'\n'>(p + 32)} << 32 | uint64_t{matchesIn16<'\n'>(p + 48)} << 48;
}

/// Where a line of PostScript stands, as far as a fold needs to know: in a comment, in a string
/// (how deep its parentheses, whether an escape is under way), or among the tokens of arrays and
/// procedures opened on the line.
struct LineState {
  bool comment = false;
  bool inString = false;
  bool escape = false;  // a backslash was the last character of the string
  int octal = 0;        // digits of an octal escape so far, 1 or 2
  int parentheses = 0;  // open in the string
  int depth = 0;        // arrays and procedures open on the line
  char last = '\0';     // the character before

  /// Whether a fold may stand before `c`: where the string goes on unchanged after a backslash
  /// and a line end, or between two tokens inside an array or procedure; never before "%", nor
  /// where a comment has begun.
  bool foldsBefore(char c) const {
    if (comment || c == '%' || c == '\r' || c == '\n') return false;
    if (inString) return !escape && !(octal > 0 && isOctal(c));
    if (depth <= 0 || last == '/') return false;
    return isBlank(last) || isBlank(c) || beginsToken(c) || endsToken(last);
  }

  void take(char c) {
    if (comment) {
    } else if (inString) {
      if (escape) {
        escape = false;
        if (isOctal(c)) octal = 1;
      } else if (octal > 0 && isOctal(c)) {
        if (++octal == 3) octal = 0;
      } else {
        octal = 0;
        if (c == '\\') {
          escape = true;
        } else if (c == '(') {
          ++parentheses;
        } else if (c == ')' && --parentheses == 0) {
          inString = false;
        }
      }
    } else if (c == '(') {
      inString = true;
      parentheses = 1;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '%') {
      comment = true;
    }
    last = c;
  }
};

class FoldingSink final : public DocumentSink {
 public:
  explicit FoldingSink(std::unique_ptr<DocumentSink> inner) : inner_(std::move(inner)) {}

  bool write(const char* data, size_t size) override {
    std::string_view piece(data, size);
    return writePieces(&piece, 1);
  }

  bool writePieces(const std::string_view* pieces, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      scan(pieces[i].data(), pieces[i].data() + pieces[i].size());
      // What was copied is delivered before it grows much beyond one piece.
      if (made_.size() >= kMadeAtOnce && !deliver()) return false;
    }
    return deliver();
  }

  bool writeShortLines(const std::string_view* pieces, size_t count) override {
    // At a line's start, with nothing held, they go on as they are.
    if (folding_ || !tail_.empty()) return writePieces(pieces, count);
    return deliver() && (inner_->writePieces(pieces, count) || fail(inner_->failure()));
  }

  bool close(bool complete) override {
    emitMade(tail_.data(), tail_.size());
    emitMade(pending_.data(), pending_.size());
    tail_.clear();
    pending_.clear();
    bool delivered = deliver();
    if (!inner_->close(complete && delivered) && delivered) return fail(inner_->failure());
    return delivered;
  }

 private:
  // The output of a call: parts of the pieces given, or of the bytes made here (`data` null:
  // from `offset` in `made_`, which may move while it grows).
  struct Part {
    const char* data;
    size_t offset;
    size_t size;
  };
  static constexpr size_t kMadeAtOnce = 64 * 1024;
  // Parts of the pieces given go out as they are when they are long, but a short one is
  // copied beside the folds around it, and so is everything once a call has this many parts:
  // a document folded throughout does not go out in a write of its own for every line.
  static constexpr size_t kCopiedGiven = 2048;
  static constexpr size_t kMostParts = 32;

  /// Takes the bytes from `p` to `end`: lines that fit are delivered as they are, a line too
  /// long is folded, and the bytes of the last line wait in `tail_` (or are being folded).
  void scan(const char* p, const char* end) {
    while (p < end) {
      if (folding_) {
        fold(p, end);
        continue;
      }
      // `tail_` holds the first bytes of the line that begins at `lineStart`.
      const char* given = p;
      const char* lineStart = p;
      size_t before = tail_.size();
      const char* q = p;
      bool tooLong = false;
      for (; end - q >= 64; q += 64) {
        uint64_t lineFeeds = lineFeedsIn64(q);
        size_t upTo = lineFeeds == 0 ? 64 : static_cast<size_t>(__builtin_ctzll(lineFeeds));
        if (before + static_cast<size_t>(q + upTo - lineStart) > kLongest) {
          tooLong = true;
          break;
        }
        if (lineFeeds != 0) {
          lineStart = q + 64 - __builtin_clzll(lineFeeds);
          before = 0;
        }
      }
      for (; !tooLong && q < end; ++q) {
        if (*q == '\n') {
          lineStart = q + 1;
          before = 0;
        } else if (before + static_cast<size_t>(q + 1 - lineStart) > kLongest) {
          tooLong = true;
        }
      }
      if (lineStart > given) {  // whole lines, the first begun in `tail_`
        emitMade(tail_.data(), tail_.size());
        tail_.clear();
        emitGiven(given, static_cast<size_t>(lineStart - given));
      }
      if (!tooLong) {
        tail_.append(lineStart, static_cast<size_t>(end - lineStart));
        return;
      }
      // The line that begins in `tail_` or at `lineStart` is too long: it is folded from its
      // first byte (a CR before its LF would not count, which the fold weighs exactly).
      folding_ = true;
      state_ = LineState();
      lineLength_ = 0;
      safe_ = false;
      overlong_ = false;
      begun_.swap(tail_);
      tail_.clear();
      for (char c : begun_) step(c);
      p = lineStart;
    }
  }

  /// Folds the line being folded with the bytes from `p` on, up to its line feed (`folding_`
  /// then ends) or `end`.
  void fold(const char*& p, const char* end) {
    while (p < end) {
      bool inString = state_.inString;
      // Outside strings, a fold may go before the first character of a token inside an array
      // (or after a blank or a closing bracket), never before the others.
      bool withinToken = state_.depth <= 0 || !(isBlank(state_.last) || endsToken(state_.last));
      if (!overlong_ && (inString ? !state_.escape && state_.octal == 0 : withinToken)) {
        // A run of characters that change nothing of where the line stands. In a string a
        // fold may go before any of them; elsewhere before none.
        const char* run =
            inString ? findFirstOf<'\\', '(', ')', '%', '\r', '\n'>(p, end)
                     : findFirstOf<'(', ')', '[', ']', '{', '}', '/', '%', ' ', '\t', '\r', '\n'>(
                           p, end);
        while (p < run) {
          size_t room = lineLength_ < kLongest ? kLongest - lineLength_ : 0;
          size_t take = std::min(room, static_cast<size_t>(run - p));
          if (take == 0) {  // this one makes the line too long: the fold goes before it or earlier
            step(*p++);
            if (overlong_) break;
            continue;
          }
          if (inString && lineLength_ + take > 1) {  // the latest fold: before the last of them
            emitPending();
            emitGiven(p, take - 1);
            pending_.push_back(p[take - 1]);
            safe_ = true;
            safeInString_ = true;
          } else if (safe_) {
            pending_.append(p, take);
          } else {
            emitGiven(p, take);
          }
          lineLength_ += take;
          p += take;
          state_.last = p[-1];
        }
        if (p == end || overlong_) continue;
      }
      char c = *p++;
      step(c);
      if (c == '\n') return;
    }
  }

  /// Takes one character of the line being folded.
  void step(char c) {
    if (c == '\n') {
      emitPending();
      emitMade(&c, 1);
      folding_ = false;
      return;
    }
    if (lineLength_ > 0 && state_.foldsBefore(c)) {
      if (overlong_) {
        emitBreak(state_.inString);
        lineLength_ = 0;
        overlong_ = false;
      } else if (lineLength_ + (state_.inString ? 1 : 0) <= kLongest) {
        emitPending();
        safe_ = true;
        safeInString_ = state_.inString;
      }
    }
    state_.take(c);
    if (safe_) {
      pending_.push_back(c);
    } else {
      emitMade(&c, 1);
    }
    ++lineLength_;
    if (!overlong_ && c != '\r' && lineLength_ > kLongest) {
      if (safe_) {
        emitBreak(safeInString_);
        lineLength_ = pending_.size();
        safe_ = false;
        emitPending();
      } else {  // no place to fold within the line: the first place after it takes the fold
        overlong_ = true;
      }
    }
  }

  /// Ends the document's line: with a backslash before it inside a string.
  void emitBreak(bool inString) {
    if (inString) {
      emitMade("\\\r\n", 3);
    } else {
      emitMade("\r\n", 2);
    }
  }

  void emitPending() {
    emitMade(pending_.data(), pending_.size());
    pending_.clear();
  }

  void emitGiven(const char* data, size_t size) {
    if (size == 0) return;
    if (size < kCopiedGiven || parts_.size() >= kMostParts) {
      emitMade(data, size);
      return;
    }
    if (!parts_.empty() && parts_.back().data != nullptr &&
        parts_.back().data + parts_.back().size == data) {
      parts_.back().size += size;
      return;
    }
    parts_.push_back({data, 0, size});
  }

  void emitMade(const char* data, size_t size) {
    if (size == 0) return;
    if (parts_.empty() || parts_.back().data != nullptr)
      parts_.push_back({nullptr, made_.size(), 0});
    made_.append(data, size);
    parts_.back().size += size;
  }

  /// Delivers the parts of the output so far.
  bool deliver() {
    views_.clear();
    for (const Part& part : parts_) {
      views_.emplace_back(part.data != nullptr ? part.data : made_.data() + part.offset, part.size);
    }
    parts_.clear();
    bool delivered = views_.empty() || inner_->writePieces(views_.data(), views_.size());
    made_.clear();
    return delivered || fail(inner_->failure());
  }

  std::unique_ptr<DocumentSink> inner_;
  std::vector<Part> parts_;
  std::vector<std::string_view> views_;
  std::string made_;
  // The beginning of the current line, at most `kLongest` bytes, while it is not being folded.
  std::string tail_;
  std::string begun_;  // the beginning of a line found too long, taken again
  // While a line is being folded: where it stands, the length of the document's line so far,
  // whether a fold may go at the start of `pending_` (inside a string or not), which holds the
  // bytes after that place (everything before it goes out at once, as no fold can come
  // before it any more), and whether the line found no place in time.
  bool folding_ = false;
  LineState state_;
  size_t lineLength_ = 0;
  bool safe_ = false;
  bool safeInString_ = false;
  std::string pending_;
  bool overlong_ = false;
};

}  // namespace

std::unique_ptr<DocumentSink> makeFoldingSink(std::unique_ptr<DocumentSink> inner) {
  return std::make_unique<FoldingSink>(std::move(inner));
}

namespace {

// For each byte, whether it ends a run that changes nothing of where a line stands: in a
// string, and outside one.
constexpr unsigned char kStopsInString = 1, kStopsOutside = 2;
constexpr auto kStops = [] {
  std::array<unsigned char, 256> stops{};
  for (unsigned char c : {'\\', '(', ')', '%', '\r', '\n'}) stops[c] |= kStopsInString;
  for (unsigned char c : {'(', ')', '[', ']', '{', '}', '/', '%', ' ', '\t', '\r', '\n'}) {
    stops[c] |= kStopsOutside;
  }
  return stops;
}();

// For each byte, what it does among the elements of an array: it is a place for a fold before
// it (a blank, or the first character of a token) or after it (a blank, or what closes a
// token: a bracket, a brace or a string's parenthesis),
// it opens or closes an array or procedure, or it leaves what the table knows (a string or a
// comment begins, the line ends).
constexpr unsigned char kFoldsBefore = 1, kFoldsAfter = 2, kOpens = 4, kCloses = 8, kLeaves = 16;
constexpr auto kKinds = [] {
  std::array<unsigned char, 256> kinds{};
  for (unsigned char c : {' ', '\t'}) kinds[c] = kFoldsBefore | kFoldsAfter;
  kinds['/'] = kFoldsBefore;
  kinds['['] = kinds['{'] = kFoldsBefore | kOpens;
  kinds[']'] = kinds['}'] = kFoldsAfter | kCloses;
  kinds[')'] = kFoldsAfter;
  for (unsigned char c : {'(', '%', '\r', '\n'}) kinds[c] = kLeaves;
  return kinds;
}();

/// Appends the line from `p` to `end` (its line feed included) to `out`, folded as the folding
/// sink folds it: the same steps, taken on places in the line rather than on copies of its
/// bytes, and runs of characters that change nothing of where the line stands taken at once.
void foldLine(const char* p, const char* end, std::string& out) {
  LineState state;
  size_t lineLength = 0;        // of the document's line being made
  const char* emitted = p;      // the line is in `out` up to here
  const char* safe = nullptr;   // the latest place where a fold may go, if any
  bool safeInString = false;
  bool overlong = false;        // no place was found in time: the next one takes the fold
  auto breakAt = [&](const char* at, bool inString) {
    out.append(emitted, static_cast<size_t>(at - emitted));
    out.append(inString ? "\\\r\n" : "\r\n");
    emitted = at;
  };
  const char* q = p;
  while (q < end) {
    if (!overlong && lineLength < kLongest && !state.inString && !state.comment &&
        state.depth > 0) {
      // Among the elements of an array or procedure, as long as the line stays within its
      // length: the places for a fold and the depth taken character by character from a table.
      const char* limit = q + std::min(kLongest - lineLength, static_cast<size_t>(end - q));
      const char* from = q;
      unsigned char last = static_cast<unsigned char>(state.last);
      int depth = state.depth;
      while (q < limit) {
        auto c = static_cast<unsigned char>(*q);
        unsigned char kind = kKinds[c];
        if ((kind & kLeaves) != 0) break;
        if (lineLength > 0 && last != '/' &&
            ((kKinds[last] & kFoldsAfter) != 0 || (kind & kFoldsBefore) != 0)) {
          safe = q;
          safeInString = false;
        }
        if ((kind & kOpens) != 0) ++depth;
        if ((kind & kCloses) != 0) --depth;
        last = c;
        ++q;
        ++lineLength;
        if (depth <= 0) break;
      }
      state.depth = depth;
      state.last = static_cast<char>(last);
      if (q > from) continue;
    }
    if (!overlong && lineLength < kLongest) {
      // A run that changes nothing of where the line stands, as long as it leaves the line
      // within its length: in a string (no escape under way) each of its characters is a place
      // for a fold, elsewhere (within a token) none is.
      const bool inString = state.inString;
      bool plainRun = inString ? !state.escape && state.octal == 0
                               : state.depth <= 0 || !(isBlank(state.last) || endsToken(state.last));
      if (plainRun) {
        // Runs are short (a glyph name, a word): a look-up per character beats a vector scan.
        const unsigned char stops = inString ? kStopsInString : kStopsOutside;
        const char* limit = q + std::min(kLongest - lineLength, static_cast<size_t>(end - q));
        const char* run = q;
        while (run < limit && (kStops[static_cast<unsigned char>(*run)] & stops) == 0) ++run;
        size_t take = static_cast<size_t>(run - q);
        if (take > 0) {
          if (inString && lineLength + take > 1) {  // the latest place: before the last of them
            safe = q + take - 1;
            safeInString = true;
          }
          lineLength += take;
          q += take;
          state.last = q[-1];
          continue;
        }
      }
    }
    char c = *q;
    if (c == '\n') break;
    if (lineLength > 0 && state.foldsBefore(c)) {
      if (overlong) {
        breakAt(q, state.inString);
        lineLength = 0;
        overlong = false;
      } else if (lineLength + (state.inString ? 1 : 0) <= kLongest) {
        safe = q;
        safeInString = state.inString;
      }
    }
    state.take(c);
    ++q;
    ++lineLength;
    if (!overlong && c != '\r' && lineLength > kLongest) {
      if (safe != nullptr) {
        breakAt(safe, safeInString);
        lineLength = static_cast<size_t>(q - safe);
        safe = nullptr;
      } else {
        overlong = true;
      }
    }
  }
  out.append(emitted, static_cast<size_t>(end - emitted));
}

}  // namespace

void foldLines(std::string_view text, uint32_t* marks, size_t count, std::string& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  size_t mark = 0;
  while (p < end) {
    const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = newline != nullptr ? newline + 1 : end;
    size_t offset = static_cast<size_t>(p - text.data());
    while (mark < count && marks[mark] <= offset) {
      marks[mark++] = static_cast<uint32_t>(out.size());
    }
    // A line that fits, its CR before the LF counted, goes on as it is; so does a last line
    // without its end, which the folding sink delivers as it is at the close.
    if (newline == nullptr || static_cast<size_t>(newline - p) <= kLongest) {
      out.append(p, static_cast<size_t>(lineEnd - p));
    } else {
      foldLine(p, lineEnd, out);
    }
    p = lineEnd;
  }
  while (mark < count) marks[mark++] = static_cast<uint32_t>(out.size());
}

}  // namespace kav
