#include "settings/flags.h"

#include <algorithm>

#include "platform/ascii.h"
#include "settings/console.h"
#include "settings/flag_text.h"
#include "settings/paper.h"
#include "settings/print_settings.h"
#include "settings/sub_flags.h"

namespace kav {

std::vector<std::string> savedEnvironment;

namespace {

// The environment entries being applied, outermost first.
std::vector<size_t> activeEntries;

/// The character at `index` of `token`, or NUL past its end (as the terminator reads).
char at(std::string_view token, size_t index) {
  return index < token.size() ? token[index] : '\0';
}

/// Writes the message `before`, the letter after the flag's own (nothing when the token ends
/// there), `after`.
void writeWithArgumentLetter(const char* before, std::string_view token, const char* after) {
  std::string message = before;
  message += shownText(token.substr(2, 1));
  message += after;
  writeError(message);
}

void setImagesPerSheet(int requested) {
  PrintSettings& s = printSettings;
  s.imagesPerSheet = requested;
  s.imagesAcross = 1;
  s.imagesDown = 1;
  while (s.imagesAcross * s.imagesDown < requested) {
    ++s.imagesDown;
    if (s.imagesAcross * s.imagesDown < requested) ++s.imagesAcross;
  }
}

/// -W or -L: stores `count` in `value` and lets its flag drive (`given`), writing `note` when
/// the other flag drove until now (`otherGiven`).
void takeOver(bool& given, int& value, int count, bool& otherGiven, const char* note) {
  given = true;
  value = count;
  if (otherGiven) {
    otherGiven = false;
    writeError(note);
  }
}

/// Applies one flag token (it begins with a minus sign). False when it failed.
bool applyFlag(std::string_view token) {
  PrintSettings& s = printSettings;
  std::string_view argument = token.size() > 2 ? token.substr(2) : std::string_view();
  switch (upperAscii(at(token, 1))) {
    case '?':
      s.showSummary = !s.showSummary;
      return true;
    case 'B': {
      char mode = upperAscii(at(token, 2));
      if (mode != 'N' && mode != 'P' && mode != 'S') {
        writeWithArgumentLetter("\aIllegal -B option (", token, ") - Must be N, P or S\n");
        return false;
      }
      s.borderMode = mode;
      return true;
    }
    case 'C':
      s.continueLines = at(token, 2) != '-';
      s.wordWrap = upperAscii(at(token, 2)) == 'W';
      return true;
    case 'D':
      if (token.size() == 2) {
        s.toStandardOutput = true;
      } else {
        readQuoted(argument, 0, false, s.outputName);
      }
      return true;
    case 'E': {
      char encoding = upperAscii(at(token, 2));
      if (encoding != 'N' && encoding != 'U' && encoding != 'L' && encoding != 'W') {
        writeWithArgumentLetter("\aIllegal -E option (", token, ") - Must be N, U, L or W\n");
        return false;
      }
      s.textEncoding = encoding;
      return true;
    }
    case 'F':
      switch (upperAscii(at(token, 2))) {
        case 'C':
          s.fontName = "Courier";
          break;
        case 'H':
          s.fontName = "Helvetica";
          break;
        case 'T':
          s.fontName = "Times-Roman";
          break;
        default:
          writeWithArgumentLetter("\aInvalid font \"", token, "\" ignored\n");
      }
      return true;
    case 'H':
      return applyHeaderFlag(argument);
    case 'I': {
      char c = at(token, 2);
      if (isDigit(c)) {
        setImagesPerSheet(readCount(token, 2));
      } else if (upperAscii(c) == 'A') {
        s.imagesAcross = readCount(token, 3);
        s.imagesPerSheet = s.imagesAcross * s.imagesDown;
      } else if (upperAscii(c) == 'D') {
        s.imagesDown = readCount(token, 3);
        s.imagesPerSheet = s.imagesAcross * s.imagesDown;
      }
      return true;
    }
    case 'J':
      return applyJobFlag(argument);
    case 'L':
      takeOver(s.lengthGiven, s.pageLength, readCount(token, 2), s.widthGiven,
               "Flag -L overrides flag -W\n");
      return true;
    case 'M':
      return applyMarginFlag(argument);
    case 'N':
      s.lineNumbers = at(token, 2) != '-';
      return true;
    case 'O': {
      char orientation = upperAscii(at(token, 2));
      if (orientation != 'P' && orientation != 'L') {
        writeWithArgumentLetter("\aIllegal -O option (", token, ") - Must be P or L\n");
        return false;
      }
      s.orientation = orientation;
      if (!s.lengthGiven && !s.widthGiven) s.lineWidth = orientation == 'P' ? 80 : 132;
      return true;
    }
    case 'P':
      return applyPaperFlag(argument);
    case 'S':
      s.structured = at(token, 2) != '-';
      return true;
    case 'T':
      s.tabInterval = readCount(token, 2);
      return true;
    case 'W':
      takeOver(s.widthGiven, s.lineWidth, readCount(token, 2), s.lengthGiven,
               "Flag -W overrides flag -L\n");
      return true;
    case 'X':
      return applyEnvironmentFlags(argument);
    default: {
      std::string message = "\aInvalid flag \"";
      message += shownText(token);
      message += "\" ignored\n";
      writeError(message);
      return true;
    }
  }
}

}  // namespace

size_t copyToken(std::string& token, std::string_view text, size_t position) {
  return readQuoted(text, position, true, token);
}

bool applyFlagString(std::string_view text) {
  std::string token;
  size_t position = skipBlanks(text, 0);
  while (position < text.size()) {
    if (printSettings.titlePending) {
      printSettings.headerTitle = std::string(text.substr(position));
      printSettings.titlePending = false;
      return true;
    }
    position = skipBlanks(text, copyToken(token, text, position));
    if (token[0] == '-' && !applyFlag(token)) return false;
  }
  return true;
}

bool applyEnvironmentFlags(std::string_view suffix) {
  if (suffix.empty()) return true;
  std::string name = "KAV_DEF";
  for (char c : suffix) name += upperAscii(c);
  return applyMatchingEnvironment(name);
}

namespace {

/// Applies the value (the text after the first "=") of environment entry `index`. An entry
/// that is reached again while it is being applied fails with "Environment string %s calls
/// itself through -X" (with a bell).
bool applyEnvironmentEntry(size_t index) {
  const std::string& entry = savedEnvironment[index];
  size_t equals = entry.find('=');
  if (std::find(activeEntries.begin(), activeEntries.end(), index) != activeEntries.end()) {
    writeError("\aEnvironment string " + shownText(std::string_view(entry).substr(0, equals)) +
               " calls itself through -X\n");
    return false;
  }
  activeEntries.push_back(index);
  bool applied =
      applyFlagString(equals == std::string::npos ? std::string_view()
                                                  : std::string_view(entry).substr(equals + 1));
  activeEntries.pop_back();
  return applied;
}

}  // namespace

bool applyMatchingEnvironment(std::string_view name) {
  for (size_t i = 0; i < savedEnvironment.size(); ++i) {
    std::string_view entry = savedEnvironment[i];
    // The entry's name is its text before the first "=" (all of it when there is none).
    if (entry.substr(0, entry.find('=')) == name && !applyEnvironmentEntry(i)) return false;
  }
  return true;
}

}  // namespace kav
