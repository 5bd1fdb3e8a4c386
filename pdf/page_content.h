// A sheet of the PostScript document as the content of a PDF page: the sheet's commands, the
// procedures of the prolog among them, carried out as the PostScript interpreter carries them
// out, each mark written as the PDF operators that put it in the same place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "postscript/prolog.h"

namespace kav {

/// Turns sheets into page contents. One for each thread that does so: it holds its own state.
class PageContent {
 public:
  explicit PageContent(const PrologNumbers& numbers);
  /// Appends to `content` the PDF operators that draw `sheet`, the commands of one sheet (up to
  /// and with its showpage), and sets `fontsUsed[r]` for each font resource r it shows.
  void translate(std::string_view sheet, std::string& content, std::vector<bool>& fontsUsed);
  /// Commands it did not know, or whose operands were wrong (for tests: 0).
  long long faults() const { return faults_; }

 private:
  struct State;
  struct Value;
  const PrologNumbers numbers_;
  double ptSize_;
  double headerPtSize_;
  long long faults_ = 0;
};

}  // namespace kav
