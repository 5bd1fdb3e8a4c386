// The start of the document: its comment lines and the prolog of 32 definitions that every
// later command calls; and the end of a structured document.
#pragma once

namespace kav {

/// Works out the layout, sets the writer's starting state, writes the comments and the prolog
/// and, with a paper given, the request for it, and sets up the first sheet. A structured
/// document (-S) has the header comments of the Document Structuring Conventions, its prolog
/// and set-up marked as such, and leaves its first sheet to its first page image.
void startDocument();

/// Ends the document: a structured one with its trailer, the count of its pages and its end
/// comment; nothing otherwise.
void endDocument();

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
