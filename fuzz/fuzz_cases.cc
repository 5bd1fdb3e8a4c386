#include "fuzz/fuzz_cases.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "app/job.h"
#include "platform/descriptors.h"
#include "settings/console.h"
#include "settings/flag_text.h"
#include "settings/flags.h"
#include "settings/print_settings.h"
#include "textio/document_writer.h"

namespace kav::fuzz {
namespace {

// Settings a case can choose; tab intervals stay small so that one case stays quick.
const char* const kOptions[] = {
    "-I2",     "-I4",      "-I9",   "-OL",    "-H-",   "-HP",  "-HT\"(t) \\\\\"",
    "-HG0.3",  "-BS",      "-BN",   "-W1",    "-W200", "-L5",  "-T1",
    "-T3",     "-T100",    "-FT",   "-M0",    "-MI0",  "-L1",  "-W40",
    "-HF",     "-HN",      "-IA3",  "-ID5",   "-HT",   "-HB",  "-FH",
    "-H- -L1", "-I16",     "-L300", "-W1000", "-T16",  "-T17", "-S",
    "-PA4",    "-P3x5 -S", "-C",    "-N",     "-CW -N"};
constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

/// An input file in memory, named by its descriptor.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view text) : fd_(memfd_create("kav-fuzz", 0)) {
    if (fd_ >= 0) writeAll(fd_, text.data(), text.size());
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

/// The digits at the start of `text`, removed from it; false when there are none.
bool takeDigits(std::string_view& text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  text.remove_prefix(digits);
  return digits > 0;
}

/// What follows the text of a numbered body line: " (12) 5 putn" or " 5 NW putt", and with an
/// array that holds glyph names " (12) 5 putgn" or " 5 NW putgt".
bool isNumberedLineEnd(std::string_view commands, bool glyphArray) {
  if (commands.starts_with(" (")) {
    commands.remove_prefix(2);
    if (!takeDigits(commands) || !commands.starts_with(") ")) return false;
    commands.remove_prefix(2);
    return takeDigits(commands) && commands == (glyphArray ? " putgn" : " putn");
  }
  if (!commands.starts_with(" ")) return false;
  commands.remove_prefix(1);
  return takeDigits(commands) && commands == (glyphArray ? " NW putgt" : " NW putt");
}

/// Whether `commands` may follow a line's operand: a string, or an array that holds glyph
/// names (`glyphArray`). `marked` tells that the line begins with the continuation mark, which
/// only body lines carry.
bool isOperandEnd(std::string_view commands, bool glyphArray, bool marked) {
  if (isNumberedLineEnd(commands, glyphArray)) return true;
  if (commands == (glyphArray ? " putgl" : " putl")) return true;
  return !marked && (commands == (glyphArray ? " puthgl" : " puthl") ||
                     commands == (glyphArray ? " putrightg GR" : " putright GR"));
}

// What the reads of FailingReads do.
off_t readsFailAt = 0;
size_t readStep = 0;

ssize_t readFailingAt(int fd, void* buffer, size_t size) {
  off_t offset = lseek(fd, 0, SEEK_CUR);
  if (offset < 0) return -1;
  if (offset >= readsFailAt) {
    errno = EIO;
    return -1;
  }
  size_t left = static_cast<size_t>(readsFailAt - offset);
  if (readStep != 0 && readStep < left) left = readStep;
  return read(fd, buffer, size < left ? size : left);
}

/// What one run of a case gave.
struct CaseRun {
  std::string document;
  std::string console;
  bool complete = true;
};

/// Prints `texts` (one input file each) with the settings of `flags` as a run does once loaded.
CaseRun runCase(const std::string& flags, const std::vector<std::string_view>& texts,
                InputReader reader = nullptr) {
  CaseRun run;
  DocumentWriter writer(makeMemorySink(&run.document));
  captureConsole(&run.console, &run.console);
  setDefaults();
  savedEnvironment.clear();
  applyFlagString(flags);
  bool roomForImages = finishSettings();

  std::vector<MemoryFile> files;
  files.reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    files.emplace_back(texts[i]);
    fileList.entries.push_back(
        {"C:\\FUZZ\\", "F" + std::to_string(i) + ".TXT", files.back().path()});
  }
  if (roomForImages) run.complete = writeDocument(writer, {.readInput = reader});
  writer.close();
  captureConsole(nullptr, nullptr);
  return run;
}

/// Whether `line` is one of the comments that KAV writes; `previous` is the line before it (a
/// continuation "%%+ " follows the title or another continuation).
bool isOwnComment(std::string_view line, std::string_view previous) {
  for (const char* comment :
       {"%!PS-Adobe-", "%!PS-Adobe-3.0", "%%Creator: KAV Print to PostScript Utility",
        "%%Pages: (atend)", "%%Orientation: Portrait", "%%Orientation: Landscape", "%%EndComments",
        "%%BeginProlog", "%%EndProlog", "%%BeginSetup", "%%EndSetup",
        "%%PageOrientation: Landscape", "%%Trailer", "%%EOF"}) {
    if (line == comment) return true;
  }
  if (line.starts_with("%%+ ")) {
    return previous.starts_with("%%Title: ") || previous.starts_with("%%+ ");
  }
  for (const char* prefix : {"%%Title: ", "%%BoundingBox: 0 0 ", "%%DocumentMedia: "}) {
    if (line.starts_with(prefix)) return true;
  }
  std::string_view rest = line;
  if (rest.starts_with("%%Pages: ")) {
    rest.remove_prefix(9);
    return takeDigits(rest) && rest.empty();
  }
  if (!rest.starts_with("%%Page: ")) return false;
  rest.remove_prefix(8);
  std::string_view number = rest;
  if (!takeDigits(rest)) return false;
  number = number.substr(0, number.size() - rest.size());
  return rest.size() == number.size() + 1 && rest[0] == ' ' && rest.substr(1) == number;
}

/// Where a line of a structured document goes on in the next: inside a string, after a
/// backslash that the line ends with (`backslash`), or inside an array or procedure.
bool lineGoesOn(std::string_view line, bool& backslash) {
  backslash = false;
  if (line.starts_with("%")) return false;
  int parentheses = 0, depth = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (parentheses > 0) {
      if (c == '\\') {
        if (i + 1 == line.size()) {
          backslash = true;
          return true;
        }
        ++i;
      } else if (c == '(') {
        ++parentheses;
      } else if (c == ')') {
        --parentheses;
      }
    } else if (c == '(') {
      parentheses = 1;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '%') {
      return false;
    }
  }
  return parentheses == 0 && depth > 0;
}

/// Takes the run of a prolog font at `at` in a line's array (its name, /X and a number, and the
/// string of codes that follows it) and moves `at` past it. The font must be in `fonts` (defined
/// before), and always take the same kind of string: codes that need no escape (32 to 255 but
/// the parentheses and the backslash; one byte each of a page, two of a composite font), or
/// hexadecimal ones. What is wrong with the run, or empty.
std::string takeFontRun(std::string_view shown, size_t& at, std::map<std::string, char>& fonts) {
  size_t start = ++at;
  if (at == shown.size() || shown[at] != 'X')
    return "a name in a line's array: " + std::string(shown);
  for (++at; at < shown.size() && std::isdigit(static_cast<unsigned char>(shown[at]));) ++at;
  std::string font(shown.substr(start, at - start));
  auto known = fonts.find(font);
  if (font.size() < 2 || known == fonts.end()) return "a font not defined before: " + font;
  // A shaped run: its codes, their displacements and the move to its first glyph, shown by KY.
  const bool placed = at + 1 < shown.size() && shown[at] == '{' && shown[at + 1] == '(';
  if (placed) ++at;
  if (at == shown.size() || (shown[at] != '(' && shown[at] != '<')) {
    return "a font without its codes: " + std::string(shown);
  }
  char kind = shown[at];
  if (known->second != ' ' && known->second != kind) {
    return "font " + font + " shown by one-byte and by two-byte codes";
  }
  known->second = kind;
  char close = kind == '(' ? ')' : '>';
  size_t codes = 0;
  for (++at; at < shown.size() && shown[at] != close; ++at, ++codes) {
    auto c = static_cast<unsigned char>(shown[at]);
    // One-byte codes of a page (its blank among them) and the bytes of two-byte codes alike.
    if (kind == '(' && (c < 32 || c == '(' || c == '\\')) return "a code that needs an escape";
    if (kind == '<' && !std::isxdigit(c)) return "a code that is not hexadecimal";
  }
  if (at == shown.size()) return "an unclosed string of codes";
  ++at;
  if (codes == 0 || (kind == '<' && codes % 4 != 0)) return "a string of codes of bad length";
  if (placed) {
    size_t end = shown.find('}', at);
    if (end == std::string_view::npos) return "an unclosed shaped run";
    std::string_view rest = shown.substr(at, end - at);
    size_t placesEnd = rest.find(']');
    if (rest.empty() || rest[0] != '[' || placesEnd == std::string_view::npos ||
        !rest.ends_with(" KY")) {
      return "a shaped run without its places: " + std::string(shown);
    }
    size_t numbers = 0;
    bool inNumber = false;
    for (char c : rest.substr(1, placesEnd - 1)) {
      if (c == ' ') {
        inNumber = false;
      } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
        if (!inNumber) ++numbers;
        inNumber = true;
      } else {
        return "a bad displacement in " + std::string(shown);
      }
    }
    if (numbers != 2 * codes) return "a shaped run's displacements do not match its codes";
    at = end + 1;
  }
  return "";
}

/// Takes a procedure of a laid-out line at `at` ("{W KR}", the move of a right-to-left line to
/// its start; "{X Y KM}", a move) and moves `at` past it. What is wrong with it, or empty.
std::string takeLineMove(std::string_view shown, size_t& at) {
  size_t end = shown.find('}', at);
  if (end == std::string_view::npos) return "an unclosed procedure in a line";
  std::string_view body = shown.substr(at + 1, end - at - 1);
  at = end + 1;
  bool numbers = body.size() > 3;
  for (char c : body.substr(0, body.size() > 3 ? body.size() - 3 : 0)) {
    numbers &= std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == ' ';
  }
  if (numbers && (body.ends_with(" KR") || body.ends_with(" KM"))) return "";
  return "a bad procedure in a line: " + std::string(shown);
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

FailingReads::FailingReads(off_t failAt, size_t step) {
  readsFailAt = failAt;
  readStep = step;
}

FailingReads::~FailingReads() = default;

InputReader FailingReads::reader() const {
  return readFailingAt;
}

std::string documentForCase(const uint8_t* data, size_t size, std::string* problems,
                            const std::string& baseFlags, const std::string& fontFlag) {
  if (size == 0) return "";
  size_t options = data[0] % 6;
  bool twoFiles = (data[0] & 0x80) != 0;
  bool failingReads = (data[0] & 0x40) != 0;
  size_t position = 1;
  std::string flags = baseFlags;
  for (; options > 0 && position < size; --options)
    flags += std::string(" ") + kOptions[data[position++] % kOptionCount];
  if (!fontFlag.empty()) flags += " " + fontFlag;
  size_t failAt = 0, step = 0;
  if (failingReads && position + 2 <= size) {
    step = data[position] % 16;
    failAt = (data[position] / 16 * 256 + data[position + 1]) % (size - position - 1);
    position += 2;
  }

  std::string_view text(reinterpret_cast<const char*>(data) + position, size - position);
  std::vector<std::string_view> texts = {text};
  if (twoFiles) texts = {text.substr(0, text.size() / 2), text.substr(text.size() / 2)};
  if (!failingReads) return runCase(flags, texts).document;

  CaseRun failed;
  {
    FailingReads failing(static_cast<off_t>(failAt), step);
    failed = runCase(flags, texts, failing.reader());
  }
  // A file whose reads reach the failing offset (without -E, no Ctrl-Z ends it before; decoded
  // text goes on after one) reports the failure; what was read before it prints as a file that
  // ends there would.
  const bool ctrlZEnds = printSettings.textEncoding == 'N';
  std::vector<std::string_view> cut;
  size_t failures = 0;
  for (std::string_view file : texts) {
    cut.push_back(file.substr(0, failAt));
    bool ended = ctrlZEnds && cut.back().find('\x1A') != std::string_view::npos;
    if (failAt <= file.size() && !ended) ++failures;
  }
  CaseRun expected = runCase(flags, cut);
  if (problems != nullptr) {
    if (failed.document != expected.document) {
      *problems = "the document of a failed read differs from that of the text before it";
    } else if (countOf(failed.console, " could not be read: Input/output error\n") != failures) {
      *problems = "read failures reported " +
                  std::to_string(countOf(failed.console, "could not be read")) + " times, not " +
                  std::to_string(failures);
    } else if (failed.complete != (failures == 0)) {
      *problems = "the run's completeness does not follow its read failures";
    }
  }
  return failed.document;
}

std::string documentProblems(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return "a line feed without CR";
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
      return "a carriage return without LF";
    }
  }
  if (!bytes.empty() && bytes.size() < 2) return "a document without line ends";

  // The lines of the document, a structured document's folded lines joined again. Every line
  // that begins with "%" is a comment of KAV's own, and no line of a structured document is
  // longer than 255 characters.
  bool structured = bytes.starts_with("%!PS-Adobe-3.0\r\n");
  std::vector<std::string> lines;
  bool goesOn = false;
  std::string_view before;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) return "a last line without its end";
    std::string_view line(bytes.data() + start, end - start);
    start = end + 2;
    if (structured && line.size() > 255) return "a line of " + std::to_string(line.size());
    if (line.starts_with("%") && !isOwnComment(line, before)) {
      return "a line taken for a comment: " + std::string(line);
    }
    before = line;
    if (!goesOn) lines.emplace_back();
    bool backslash = false;
    goesOn = structured && lineGoesOn(lines.back() + std::string(line), backslash);
    lines.back() += line;
    if (backslash) lines.back().pop_back();
  }

  std::map<std::string, char> fonts;  // the prolog's fonts for runs, by the string kind they take
  int depth = 0;                      // graphics-state levels open
  bool sheetSaved = false;            // a structured sheet's state is saved
  std::string previous;
  for (const std::string& logicalLine : lines) {
    std::string_view line = logicalLine;
    if (!line.empty() && line[0] == '%') continue;  // comments of a structured document
    if (line.starts_with("/X") && line.find(" [ /KAVPage") != std::string_view::npos) {
      fonts.emplace(std::string(line.substr(1, line.find(' ') - 1)), ' ');
      continue;
    }
    if (line == "/SheetSave save def") {
      if (sheetSaved || depth != 0) return "a sheet saved inside a sheet";
      sheetSaved = true;
      continue;
    }
    if (line == "SheetSave restore") {
      if (!sheetSaved || previous != "pop") return "a sheet restored before its end";
      sheetSaved = false;
      continue;
    }
    std::string_view commands = line;
    std::string_view shown = line;  // a body line that goes on begins with its mark
    bool marked = shown.starts_with("CM (") || shown.starts_with("CM [");
    if (marked) shown.remove_prefix(3);
    // An array of the line's runs: strings in the body font, glyph-name groups, and runs of
    // a prolog font (/X1(codes), /X2<two-byte codes>).
    bool fontRuns = shown.starts_with("[/X") && shown.size() > 3 &&
                    std::isdigit(static_cast<unsigned char>(shown[3]));
    bool glyphArray = fontRuns || (shown.size() > 1 && shown[0] == '[' && shown[1] != '/');
    if (!shown.empty() && (shown[0] == '(' || glyphArray)) {
      size_t i = glyphArray ? 1 : 0;
      int nesting = glyphArray ? 1 : 0;  // arrays open: the line's, and a group of it
      while (i < shown.size()) {
        if (shown[i] == '(') {
          for (++i; i < shown.size() && shown[i] != ')'; ++i) {
            if (shown[i] == '\\') {
              if (++i == shown.size()) return "a string ending in a lone backslash";
            } else if (shown[i] == '(') {
              return "an unescaped parenthesis in a string";
            }
          }
          if (i == shown.size()) return "an unclosed string";
          ++i;
        } else if (nesting == 1 && shown.substr(i, 3) == "[/X" && i + 3 < shown.size() &&
                   std::isdigit(static_cast<unsigned char>(shown[i + 3]))) {
          ++nesting;  // a group of runs
          ++i;
        } else if (nesting > 0 && shown.substr(i, 2) == "[/") {
          size_t close = shown.find(']', i);
          if (close == std::string_view::npos) return "an unclosed glyph array";
          for (++i; i < close; ++i) {
            if (!std::isalnum(static_cast<unsigned char>(shown[i])) &&
                std::string_view("/._").find(shown[i]) == std::string_view::npos) {
              return "a bad glyph name in " + std::string(shown);
            }
          }
          ++i;
        } else if (nesting > 0 && shown[i] == '/') {
          std::string problem = takeFontRun(shown, i, fonts);
          if (!problem.empty()) return problem;
        } else if (nesting > 0 && shown[i] == '{') {
          std::string problem = takeLineMove(shown, i);
          if (!problem.empty()) return problem;
        } else if (nesting == 1 && shown[i] == '[') {
          ++nesting;
          ++i;
        } else if (nesting > 0 && shown[i] == ']') {
          --nesting;
          ++i;
        } else {
          return "junk in a line's operand: " + std::string(shown);
        }
        if (nesting == 0) break;
      }
      if (nesting > 0) return "an unclosed array";
      commands = shown.substr(i);
      if (!isOperandEnd(commands, glyphArray, marked)) {
        return std::string(glyphArray ? "an array" : "a string") + " followed by '" +
               std::string(commands) + "'";
      }
    } else if (line.find_first_of("()") != std::string_view::npos && line.find("/") != 0 &&
               line.find("[/") != 0) {
      return "a parenthesis outside a string: " + std::string(line);
    }
    if (line.rfind("/", 0) != 0) {  // prolog definitions hold procedure bodies, not calls
      for (size_t at = 0; (at = commands.find('G', at)) != std::string_view::npos; ++at) {
        bool word =
            (at == 0 || commands[at - 1] == ' ') &&
            (at + 2 == commands.size() || (at + 2 < commands.size() && commands[at + 2] == ' '));
        if (word && commands.substr(at, 2) == "GS") ++depth;
        if (word && commands.substr(at, 2) == "GR" && --depth < 0) return "a GR without its GS";
      }
    }
    if (line == "showpage") {
      if (previous != "pop") return "a showpage without pop before it";
      if (depth != 0) return "a showpage inside a page image";
    }
    if (previous == "pop" && line != "showpage") return "a pop that no showpage follows";
    previous = line;
  }
  if (depth != 0) return "page images left open at the end";
  if (sheetSaved) return "a sheet left saved at the end";
  return "";
}

std::string flagCaseProblems(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces;
  while (pieces.size() < 3) {
    size_t newline = input.find('\n');
    if (newline == std::string_view::npos) break;
    pieces.push_back(input.substr(0, newline));
    input.remove_prefix(newline + 1);
  }
  std::string console;
  captureConsole(&console, &console);
  setDefaults();
  savedEnvironment.clear();
  for (std::string_view piece : pieces) savedEnvironment.push_back("KAV_DEF" + std::string(piece));
  if (applyMatchingEnvironment("KAV_DEF")) applyFlagString(input);
  captureConsole(nullptr, nullptr);

  const PrintSettings& s = printSettings;
  for (int count : {s.tabInterval, s.lineWidth, s.pageLength, s.imagesAcross, s.imagesDown}) {
    if (count < 1 || count > kMaxCount) return "a count out of bounds: " + std::to_string(count);
  }
  if (s.imagesPerSheet < 1) return "imagesPerSheet below 1";
  for (double margin : {s.topMargin, s.bottomMargin, s.leftMargin, s.rightMargin, s.imageMargin}) {
    if (std::isnan(margin) || margin < 0.0) return "a margin below 0 or not a number";
  }
  if (!(s.headerGray >= 0.0 && s.headerGray <= 1.0)) return "headerGray out of bounds";
  if (s.headerTextGray != 0.0 && s.headerTextGray != 1.0) return "headerTextGray not 0 or 1";
  if (s.orientation != 'P' && s.orientation != 'L') return "a bad orientation";
  if (s.borderMode != 'N' && s.borderMode != 'P' && s.borderMode != 'S') return "a bad border";
  if (s.fontName != "Courier" && s.fontName != "Helvetica" && s.fontName != "Times-Roman") {
    return "a bad font";
  }
  if (s.widthGiven && s.lengthGiven) return "both the width and the length given";
  if (s.outputName.find('"') != std::string::npos) return "a double quote in the output name";
  for (double side : {s.paperWidth, s.paperHeight}) {
    if (!(side > 0.0 && side <= 200.0)) return "a paper side out of bounds";
  }
  if (!s.paperGiven && (s.paperWidth != 8.5 || s.paperHeight != 11.0)) {
    return "the paper changed without -P";
  }
  return "";
}

}  // namespace kav::fuzz
