// The start of the document: its three comment lines and the prolog of 32 definitions that
// every later command calls.
#pragma once

namespace kav {

/// Writes the comments, works out the layout, sets the writer's starting state, writes the
/// prolog and sets up the first sheet.
void startDocument();

/// Writes the 32 prolog definitions for the orientation and layout of the run.
void writeProlog();

/// `value` in the "%g" form: six significant digits, trailing zeros dropped.
void formatGeneral(double value, char (&text)[32]);

/// A number in the "%g" form, formatted again only when it changes (the grays and line width
/// that every page image or sheet writes).
class GeneralText {
 public:
  const char* operator()(double value) {
    if (!(value == value_)) {  // also true the first time, when value_ is NaN
      value_ = value;
      formatGeneral(value, text_);
    }
    return text_;
  }

 private:
  double value_ = __builtin_nan("");
  char text_[32] = {};
};

}  // namespace kav
