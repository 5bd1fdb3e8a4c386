#include "settings/sub_flags.h"

#include <string>

#include "platform/ascii.h"
#include "settings/console.h"
#include "settings/flag_text.h"
#include "settings/print_settings.h"

namespace kav {
namespace {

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
  s.headerEnabled = true;
  switch (text.empty() ? '\0' : upperAscii(text[0])) {
    case '-':
      s.headerEnabled = false;
      return true;
    case 'F':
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
    case 'G': {
      double gray = readDecimal(text, 1);
      if (gray < 0.0) gray = 0.0;
      if (gray > 1.0) gray = 1.0;
      s.headerGray = gray;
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
      if (isDigit(letter) || letter == '.') {
        double all = readDecimal(text, 0);
        if (all < 0.0) all = 0.0;
        s.topMargin = s.bottomMargin = s.leftMargin = s.rightMargin = all;
      } else {
        reportInvalid("m", text);
      }
      return true;
  }
  double value = readDecimal(text, 1);
  *margin = value < 0.0 ? 0.0 : value;
  return true;
}

}  // namespace kav
