#include "settings/flag_text.h"

#include <cstdlib>

namespace kav {
size_t readQuoted(std::string_view text, size_t position, bool keepQuotes, std::string& out) {
  out.clear();
  bool quoted = false;
  size_t end = position;
  for (; end < text.size(); ++end) {
    char c = text[end];
    if (c == '"') {
      quoted = !quoted;
      if (!keepQuotes) continue;
    } else if (!quoted && isBlank(c)) {
      break;
    }
    out += c;
  }
  return end;
}

namespace {

/// Reads a decimal integer at `position` of `text`: blanks skipped, one optional sign, digits up
/// to the first non-digit; 0 when there are no digits. The value saturates far beyond any count.
long long readInteger(std::string_view text, size_t position) {
  constexpr long long kSaturation = 1'000'000'000'000LL;
  size_t p = skipBlanks(text, position);
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  long long value = 0;
  for (; p < text.size() && isDigit(text[p]); ++p) {
    if (value < kSaturation) value = value * 10 + (text[p] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

int readCount(std::string_view text, size_t position) {
  long long value = readInteger(text, position);
  if (value < 1) return 1;
  if (value > kMaxCount) return kMaxCount;
  return static_cast<int>(value);
}

double readDecimal(std::string_view text, size_t position) {
  size_t start = skipBlanks(text, position);
  size_t p = start;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
  size_t digits = 0;
  for (; p < text.size() && isDigit(text[p]); ++p) ++digits;
  if (p < text.size() && text[p] == '.') {
    for (++p; p < text.size() && isDigit(text[p]); ++p) ++digits;
  }
  if (digits == 0) return 0.0;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    size_t q = p + 1;
    if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
    if (q < text.size() && isDigit(text[q])) {
      while (q < text.size() && isDigit(text[q])) ++q;
      p = q;
    }
  }
  // The text is now exactly a decimal number, which strtod reads the same in the C locale.
  std::string number(text.substr(start, p - start));
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace kav
