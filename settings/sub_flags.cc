/*
 * Turns the text after a flag family's letter into changes of the shared `printSettings`: the
 * first character, in either case, picks the setting and the rest is its argument. The header and
 * job functions return false once they have written a refusal, while the margin function reports a
 * bad letter and still returns true. Changes add up over calls, so the order of flags matters:
 * header switches flip whatever stands, and a later margin replaces an earlier one.
 */
#include "settings/sub_flags.h"

#include <string>

#include "platform/ascii.h"
#include "settings/console.h"
#include "settings/flag_text.h"
#include "settings/print_settings.h"

namespace kav {
namespace {

/// Writes `before`, `text` as console text shows it, and `after`: the refusal of a -J flag.
bool refuseJob(const char* before, std::string_view text, const char* after) {
  writeError(before + shownText(text) + after);
  return false;
}

/// The copy count of a -JC argument: 1 to 999 in decimal digits only, else 0.
int copyCount(std::string_view digits) {
  if (digits.empty()) return 0;
  int count = 0;
  for (char c : digits) {
    if (!isDigit(c)) return 0;
    count = count * 10 + (c - '0');
    // Checked after each digit, so a long run of digits cannot overflow `count`: "1000" stops at
    // its fourth digit. Leading zeros pass ("007" gives 7), and "000" gives 0, which the caller
    // refuses.
    if (count > 999) return 0;
  }
  return count;
}

/// True for the text of a -JO option: a name (a letter, then letters, digits, "-", "_" or
/// "."), "=", and a value of at least one character, with no blank or control character.
bool isSpoolerOption(std::string_view text) {
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The first "=" splits name from value, so "a=b=c" is the name "a" with the value "b=c".
  size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0 || equals + 1 == text.size()) return false;
  if (!isLetter(text[0])) return false;
  for (char c : text.substr(0, equals)) {
    if (!isLetter(c) && !isDigit(c) && c != '-' && c != '_' && c != '.') return false;
  }
  for (char c : text.substr(equals + 1)) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below as if
    // they were controls.
    auto code = static_cast<unsigned char>(c);
    if (code <= ' ' || code == 127) return false;
  }
  return true;
}

void reportInvalid(const char* family, std::string_view text) {
  std::string message = "\aInvalid -";
  message += family;
  message += " option (";
  message += shownText(text.substr(0, 1));
  message += ")\n";
  writeError(message);
}

}  // namespace

bool applyHeaderFlag(std::string_view text) {
  PrintSettings& s = printSettings;
  // Set before the letter is looked at, so even a refused flag leaves headers on; only "-" turns
  // them off again.
  s.headerEnabled = true;
  switch (text.empty() ? '\0' : upperAscii(text[0])) {
    case '-':
      s.headerEnabled = false;
      return true;
    case 'F':
      // A switch, not a set: giving the same flag twice restores the earlier state.
      s.headerShowFileName = !s.headerShowFileName;
      return true;
    case 'P':
      s.headerShowPath = !s.headerShowPath;
      return true;
    case 'N':
      s.headerShowPageNumber = !s.headerShowPageNumber;
      return true;
    case 'B':
      s.headerBorder = !s.headerBorder;
      return true;
    case 'D':
      s.headerShowDate = !s.headerShowDate;
      return true;
    case 'M':
      s.headerShowPageCount = !s.headerShowPageCount;
      return true;
    case 'G': {
      double gray = readDecimal(text, 1);
      if (gray < 0.0) gray = 0.0;
      if (gray > 1.0) gray = 1.0;
      s.headerGray = gray;
      // The text takes the extreme far from the background: gray 0.3 gives 1.0, gray 0.5 gives
      // 0.0.
      s.headerTextGray = gray < 0.5 ? 1.0 : 0.0;
      return true;
    }
    case 'T':
      if (text.size() == 1) {
        s.titlePending = true;
      } else {
        readQuoted(text, 1, false, s.headerTitle.emplace());
      }
      return true;
    default:
      reportInvalid("h", text);
      return false;
  }
}

bool applyJobFlag(std::string_view text) {
  PrintSettings& s = printSettings;
  // `substr(1)` throws on an empty view, hence the test.
  std::string_view rest = text.empty() ? text : text.substr(1);
  switch (text.empty() ? '\0' : upperAscii(text[0])) {
    case 'Q':
      // A name left empty goes back to the spooler's default queue.
      readQuoted(rest, 0, false, s.printQueue);
      return true;
    case 'C': {
      int count = copyCount(rest);
      if (count == 0) return refuseJob("\aIllegal -JC option (", rest, ") - Must be 1 to 999\n");
      s.copies = count;
      return true;
    }
    case 'D':
    case 'T':
    case 'S':
      // Leaves the switch for the refusal at the end, which shows the whole text, letter included.
      if (!rest.empty()) break;
      s.sides = upperAscii(text[0]);
      return true;
    case 'O':
      if (!isSpoolerOption(rest)) {
        return refuseJob("\aIllegal -JO option (", rest, ") - Must be key=value\n");
      }
      s.spoolerOptions.emplace_back(rest);
      return true;
  }
  return refuseJob("\aIllegal -J option (", text, ") - Must be Q, C, D, T, S or O\n");
}

bool applyMarginFlag(std::string_view text) {
  PrintSettings& s = printSettings;
  char letter = text.empty() ? '\0' : upperAscii(text[0]);
  double* margin = nullptr;
  switch (letter) {
    case 'T':
      margin = &s.topMargin;
      break;
    case 'B':
      margin = &s.bottomMargin;
      break;
    case 'L':
      margin = &s.leftMargin;
      break;
    case 'R':
      margin = &s.rightMargin;
      break;
    case 'I':
      margin = &s.imageMargin;
      break;
    default:
      // No letter: the number itself starts at index 0 and sets the four page margins, leaving
      // `imageMargin` alone.
      if (isDigit(letter) || letter == '.') {
        double all = readDecimal(text, 0);
        if (all < 0.0) all = 0.0;
        s.topMargin = s.bottomMargin = s.leftMargin = s.rightMargin = all;
      } else {
        reportInvalid("m", text);
      }
      return true;
  }
  // `margin` is set here, since the default case has returned.
  double value = readDecimal(text, 1);
  *margin = value < 0.0 ? 0.0 : value;
  return true;
}

}  // namespace kav
