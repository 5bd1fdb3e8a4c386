// Numbers as text in the "%g" form of the C library, as the option summary and the document
// show them.
#pragma once

#include <string>

namespace kav {

/// `value` in the "%g" form: six significant digits, trailing zeros dropped, an exponent only
/// for very large or small values.
void formatGeneral(double value, char (&text)[32]);

/// `formatGeneral` as a string.
std::string formatGeneral(double value);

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
