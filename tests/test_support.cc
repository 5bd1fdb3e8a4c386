/*
 * Runs the printing code inside the test process and takes the resulting PostScript apart for
 * comparison. printWith sets up a temporary current directory, a document in memory and a captured
 * console, applies the flags, fills the file list and writes the document. The settings, the file
 * list, the console capture and the current directory belong to the whole process, so two such
 * runs must not overlap. The text helpers then split the output into lines and page images or
 * convert between encodings.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/job.h"
#include "settings/console.h"
#include "settings/flags.h"
#include "settings/print_settings.h"

namespace kav::testing {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// Makes the new directory the current one for the whole process, so relative names resolve inside
// it until the destructor goes back. Nested objects must be destroyed in reverse order.
TempDir::TempDir() {
  path_ = makeTemporaryDirectory();
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // The directory is left before it is removed, since some systems refuse to delete the current
  // directory.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  // Make read-only directories and files removable again.
  for (auto& entry : std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored)) {
    // Setting permissions follows a link, which could change a file outside the directory.
    if (!entry.is_symlink()) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

// Creates missing parent directories and replaces an existing file. Binary mode keeps the line
// ends exactly as given.
void TempDir::write(const std::string& name, const std::string& contents) const {
  std::filesystem::path file = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string TempDir::read(const std::string& name) const {
  return readFile((std::filesystem::path(path_) / name).string());
}

bool TempDir::exists(const std::string& name) const {
  std::error_code ignored;
  // symlink_status looks at a link itself, so a link whose target is gone still counts as
  // existing.
  return std::filesystem::symlink_status(std::filesystem::path(path_) / name, ignored).type() !=
         std::filesystem::file_type::not_found;
}

std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  // The directory is listed in no particular order; sorting lets tests compare against a fixed
  // list. A directory that cannot be read gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string bigText() {
  std::string text;
  // The lines differ by their number, and together they come to 143,890 bytes.
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of a text too long\n";
  return text;
}

CapturedConsole::CapturedConsole() {
  captureConsole(&error, &output);
}
CapturedConsole::~CapturedConsole() {
  // Ends the capture before the two strings it points to are destroyed.
  captureConsole(nullptr, nullptr);
}

MemoryDocument::MemoryDocument() : writer_(makeMemorySink(&bytes)) {
  setDefaults();
}

std::string MemoryDocument::text() {
  // Closing ends the document, so text() comes after all writing.
  writer_.close();
  return withoutCarriageReturns(bytes);
}

std::string withoutCarriageReturns(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A carriage return goes only when a line feed follows: "a\r\nb\rc" becomes "a\nb\rc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

// A line feed ends a line and does not start another: "a\n\nb\n" gives "a", "" and "b". A last
// line without one is kept too.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string withoutDirectionMarks(std::string line) {
  for (const char* mark : {"\u202A", "\u202B", "\u202C"}) {
    for (size_t at; (at = line.find(mark)) != std::string::npos;) line.erase(at, std::strlen(mark));
  }
  return line;
}

namespace {

std::string printWith(const std::string& flags, const std::vector<std::string>& texts,
                      std::string* messages, const PrintEnvironment& environment) {
  TempDir dir;
  // Its constructor sets the defaults, so it must come before the flags are applied or it would
  // undo them.
  MemoryDocument document;
  CapturedConsole console;
  savedEnvironment.clear();
  EXPECT_TRUE(applyFlagString(flags)) << flags;
  EXPECT_TRUE(finishSettings()) << flags;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string name = "F" + std::to_string(i + 1) + ".TXT";
    // A text of kMissingFile puts the name on the list but writes no file, which lets a test print
    // a file that is not there.
    if (texts[i] != kMissingFile) dir.write(name, texts[i]);
    fileList.entries.push_back({"C:\\DOCS\\", name, name});
  }
  writeDocument(document.writer(), environment);
  if (messages != nullptr) *messages = console.error;
  return document.text();
}

}  // namespace

std::string printToMemory(const std::string& flags, const std::vector<std::string>& texts,
                          std::string* messages) {
  return printWith(flags, texts, messages, PrintEnvironment{});
}

std::string printToMemory(const std::string& flags, const std::vector<std::string>& texts,
                          const PrintEnvironment& environment) {
  return printWith(flags, texts, nullptr, environment);
}

// Prints once and keeps the answer for later calls. The three bytes are U+4E2D in UTF-8.
bool installedFacesShow() {
  // A Han character, the first of the composite font X1 when a face shows it.
  static const bool shown =
      printToMemory("-EU", {"\xE4\xB8\xAD\n"}).find("/X1(") != std::string::npos;
#if !defined(_WIN32)
  if (!shown && getenv("CI") != nullptr) {
    ADD_FAILURE() << "no installed face shows U+4E2D; CI must install the fonts";
  }
#endif
  return shown;
}

// The body lines go in as they are, so the caller must already have escaped them for PostScript: a
// parenthesis is passed with its backslash.
std::vector<std::string> pageImageLines(const std::string& fileName, int pageNumber,
                                        const std::vector<std::string>& body) {
  std::vector<std::string> lines = {"GS currentpoint /PTM exch def /PLM exch def",
                                    "/PRM PLM PW add def",
                                    "/PBM PTM PH sub def",
                                    "newpath PLM PTM moveto",
                                    "PRM PTM lineto PRM PBM lineto",
                                    "PLM PBM lineto closepath GS stroke GR clip",
                                    "GS",
                                    "PLM PTM moveto SetHF 0 setgray HLnDn",
                                    "(File : " + fileName + ") puthl",
                                    "(Page " + std::to_string(pageNumber) + ") puthl",
                                    "( ) puthl",
                                    "GR",
                                    "HB",
                                    "PLM PTM moveto 0 PHB neg rmoveto SetF LnDn"};
  for (const std::string& line : body) lines.push_back("(" + line + ") putl");
  return lines;
}

// A page starts at the line that saves its corner, and anything before the first one is ignored.
// Body lines are returned still escaped.
std::vector<PageImage> pageImages(const std::string& document) {
  std::vector<PageImage> pages;
  for (const std::string& line : splitLines(document)) {
    if (line == "GS currentpoint /PTM exch def /PLM exch def") {
      pages.emplace_back();
    } else if (!pages.empty() && line.size() > 6 &&
               line.compare(line.size() - 6, 6, ") putl") == 0 && line.front() == '(') {
      // Drops the opening parenthesis and the six characters of ") putl": "(abc) putl" has 10
      // characters and leaves 3. Header lines end in puthl and do not match. This test comes
      // before the page number's, so a body line starting with "Page " stays body text.
      pages.back().body.push_back(line.substr(1, line.size() - 7));
    } else if (!pages.empty() && line.rfind("(Page ", 0) == 0) {
      // stoi stops at the closing parenthesis: "12) puthl" gives 12.
      pages.back().pageNumber = std::stoi(line.substr(6));
    }
  }
  return pages;
}

// U+4E2D falls in the three-byte range and gives E4 B8 AD. The last six bits are added at the end
// for the longer forms alike.
std::string utf8(unsigned long c) {
  std::string text;
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  return text + static_cast<char>(0x80 | (c & 0x3F));
}

std::string unescapeXml(const std::string& text) {
  static const std::map<std::string, std::string> named = {
      {"quot", "\""}, {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"apos", "'"}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t semicolon = text.find(';', i);
    // An ampersand with no semicolon anywhere after it is ordinary text.
    if (text[i] != '&' || semicolon == std::string::npos) {
      out += text[i];
      continue;
    }
    std::string entity = text.substr(i + 1, semicolon - i - 1);
    // The hexadecimal form is tested first because it starts with # as well: both "&#x41;" and
    // "&#65;" give "A".
    if (entity.rfind("#x", 0) == 0) {
      out += utf8(std::stoul(entity.substr(2), nullptr, 16));
    } else if (entity.rfind("#", 0) == 0) {
      out += utf8(std::stoul(entity.substr(1)));
    } else {
      // An unknown name is put back unchanged, ampersand and semicolon included.
      out += named.count(entity) ? named.at(entity) : "&" + entity + ";";
    }
    // Stops on the semicolon, which the loop's own step then passes.
    i = semicolon;
  }
  return out;
}


// Expects well-formed UTF-8, as the length comes from the first byte alone. A character cut off by
// the end of the text is made from the bytes there are.
std::u32string utf32(const std::string& text) {
  std::u32string characters;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask strips the length bits from the first byte: for three bytes 0x7F >> 3 is 0x0F, so
    // E4 leaves 4.
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length && i + k < text.size(); ++k)
      c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    characters += c;
    i += static_cast<size_t>(length);
  }
  return characters;
}

}  // namespace kav::testing
