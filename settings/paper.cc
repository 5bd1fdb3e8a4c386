#include "settings/paper.h"

#include <cstdlib>
#include <optional>

#include "platform/ascii.h"
#include "platform/small_file.h"
#include "settings/console.h"
#include "settings/flag_text.h"
#include "settings/flags.h"
#include "settings/print_settings.h"

namespace kav {

std::string systemPaperFile = "/etc/papersize";

namespace {

/// A paper of the table: its name as documents spell it and its size in inches, as the sheet
/// stands in portrait position.
struct Paper {
  const char* name;
  double width;
  double height;
};

constexpr double kMillimetresPerInch = 25.4;
constexpr double kLargestSide = 200.0;  // inches

const Paper kPapers[] = {
    {"Letter", 8.5, 11.0},
    {"Legal", 8.5, 14.0},
    {"Tabloid", 11.0, 17.0},
    {"Executive", 7.25, 10.5},
    {"A3", 297 / kMillimetresPerInch, 420 / kMillimetresPerInch},
    {"A4", 210 / kMillimetresPerInch, 297 / kMillimetresPerInch},
    {"A5", 148 / kMillimetresPerInch, 210 / kMillimetresPerInch},
    {"B4", 250 / kMillimetresPerInch, 353 / kMillimetresPerInch},
    {"B5", 176 / kMillimetresPerInch, 250 / kMillimetresPerInch},
};

/// A side of a size: digits with at most one decimal point, at least one digit, nothing else.
std::optional<double> readSide(std::string_view text) {
  size_t digits = 0, points = 0;
  for (char c : text) {
    if (isDigit(c)) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;
  return std::strtod(std::string(text).c_str(), nullptr);
}

/// WIDTHxHEIGHT, in inches or with "mm" after it, as a paper without a name.
std::optional<Paper> readSize(std::string_view text) {
  double unit = 1.0;
  if (text.size() > 2 && equalsIgnoringCase(text.substr(text.size() - 2), "mm")) {
    unit = kMillimetresPerInch;
    text.remove_suffix(2);
  }
  size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  std::optional<double> width = readSide(text.substr(0, x));
  std::optional<double> height = readSide(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  for (double side : {*width, *height}) {
    if (!(side > 0.0 && side <= kLargestSide * unit)) return std::nullopt;
  }
  return Paper{"", *width / unit, *height / unit};
}

void usePaper(const Paper& paper) {
  PrintSettings& s = printSettings;
  s.paperGiven = true;
  s.paperName = paper.name;
  s.paperWidth = paper.width;
  s.paperHeight = paper.height;
}

/// The paper of the table called `name` in either case, or null when there is none.
const Paper* findPaper(std::string_view name) {
  for (const Paper& paper : kPapers) {
    if (equalsIgnoringCase(name, paper.name)) return &paper;
  }
  return nullptr;
}

/// The system's paper name as Debian's paper library finds it: the value of PAPERSIZE in
/// `savedEnvironment` when it is not empty, else the first word of `systemPaperFile` (lines
/// beginning with '#' skipped); empty when neither gives one.
std::string systemPaperName() {
  static constexpr std::string_view kVariable = "PAPERSIZE=";
  for (const std::string& entry : savedEnvironment) {
    if (entry.starts_with(kVariable) && entry.size() > kVariable.size()) {
      return entry.substr(kVariable.size());
    }
  }
  std::string text = readSmallFile(systemPaperFile, 4096);
  size_t at = 0;
  while (at < text.size()) {
    if (isBlank(text[at])) {
      ++at;
    } else if (text[at] == '#') {
      at = text.find('\n', at);
    } else {
      size_t end = at;
      while (end < text.size() && !isBlank(text[end])) ++end;
      return text.substr(at, end - at);
    }
  }
  return "";
}

}  // namespace

bool applyPaperFlag(std::string_view text) {
  if (equalsIgnoringCase(text, "SYSTEM")) {
    const Paper* paper = findPaper(systemPaperName());
    usePaper(paper ? *paper : kPapers[0]);
    return true;
  }
  if (const Paper* paper = findPaper(text)) {
    usePaper(*paper);
    return true;
  }
  if (std::optional<Paper> size = readSize(text)) {
    usePaper(*size);
    return true;
  }
  std::string message = "\aIllegal -P option (";
  message += shownText(text);
  message += ") - Must be a paper name or WIDTHxHEIGHT\n";
  writeError(message);
  return false;
}

}  // namespace kav
