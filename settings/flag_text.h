// The lexical pieces of the flag language: blanks, digits, quoted tokens, integer and decimal
// arguments.
#pragma once

#include <string>
#include <string_view>

namespace kav {

/// The largest count that a flag reads; larger values are taken as this. (A grid of -IA and -ID
/// multiplies two such counts.)
inline constexpr int kMaxCount = 32767;

/// True for the six blanks: space, tab, line feed, vertical tab, form feed, carriage return.
inline bool isBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

/// True for the ten decimal digits.
inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

/// The position of the first non-blank character of `text` at or after `position`.
inline size_t skipBlanks(std::string_view text, size_t position) {
  while (position < text.size() && isBlank(text[position])) ++position;
  return position;
}

/// Reads the text that begins at `position` of `text` up to the first blank outside double
/// quotes, or its end, into `out`: each double quote flips a quoted state that starts off, and
/// is copied only when `keepQuotes` is set. Returns the position just after it. Tokens keep
/// their quotes; titles and output names drop them.
size_t readQuoted(std::string_view text, size_t position, bool keepQuotes, std::string& out);

/// Reads a decimal integer at `position` of `text` as a count: blanks skipped, one optional sign,
/// digits up to the first non-digit; no digits or a value below 1 give 1, above 32767 gives 32767.
int readCount(std::string_view text, size_t position);

/// Reads a decimal number at `position` of `text`: blanks skipped, an optional sign, digits with
/// an optional decimal point, an optional exponent. 0 when there is no number; infinite when it
/// is too large for a double. No hexadecimal, infinity or NaN forms.
double readDecimal(std::string_view text, size_t position);

}  // namespace kav
