// A sheet of the PostScript document as the content of a PDF page: the sheet's commands, the
// procedures of the prolog among them, carried out as the PostScript interpreter carries them
// out, each mark written as the PDF operators that put it in the same place.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "postscript/prolog.h"

namespace kav {

/// The continuation mark of -C as a form of the page contents (`/CM`): a gray hooked arrow in
/// units of the font size, its point at the line's right end.
inline constexpr const char* kContinuationMark =
    "0.4 g 0.4 G 0.07 w 1 J 1 j\n-0.1 0.6 m\n-0.1 0.25 l\n-0.4 0.25 l\nS\n-0.55 0.25 m\n"
    "-0.38 0.4 l\n-0.38 0.1 l\nh\nf\n";

/// Turns sheets into page contents. One for each thread that does so: it holds its own state.
class PageContent {
 public:
  explicit PageContent(const PrologNumbers& numbers);
  ~PageContent();
  /// Appends to `content` the PDF operators that draw `sheet`, the commands of one sheet (up to
  /// and with its showpage), and sets `fontsUsed[r]` for each font resource r it shows.
  void translate(std::string_view sheet, std::string& content, std::vector<bool>& fontsUsed);
  /// The same for a sheet given in parts, each of whole lines: `begin`, then `feed` for each
  /// part (after which `content` may be taken away: what follows goes on from a state of the
  /// page that it leaves as it was), then `finish`.
  void begin(std::string& content, std::vector<bool>& fontsUsed);
  void feed(std::string_view commands);
  void finish();
  /// Commands it did not know, or whose operands were wrong (for tests: 0).
  long long faults() const { return faults_; }

 private:
  struct State;
  struct Value;
  std::unique_ptr<State> state_;
  const PrologNumbers numbers_;
  double ptSize_;
  double headerPtSize_;
  long long faults_ = 0;
};

}  // namespace kav
