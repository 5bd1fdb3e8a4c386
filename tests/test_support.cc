#include "tests/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/job.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "settings/flags.h"
#include "settings/print_settings.h"

extern char** environ;

namespace kav::testing {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

}  // namespace

TempDir::TempDir() {
  char name[] = "/tmp/kav-test-XXXXXX";
  path_ = mkdtemp(name);
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  // Make read-only directories and files removable again.
  for (auto& entry : std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored)) {
    if (!entry.is_symlink()) chmod(entry.path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ignored);
}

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
  struct stat info;
  return lstat((std::filesystem::path(path_) / name).c_str(), &info) == 0;
}

std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string bigText() {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of a text too long\n";
  return text;
}

CapturedConsole::CapturedConsole() {
  captureConsole(&error, &output);
}
CapturedConsole::~CapturedConsole() {
  captureConsole(nullptr, nullptr);
}

MemoryDocument::MemoryDocument() : writer_(makeMemorySink(&bytes)) {
  setDefaults();
  printSettings.outputStream = &writer_;
}

MemoryDocument::~MemoryDocument() {
  printSettings.outputStream = nullptr;
}

std::string MemoryDocument::text() {
  writer_.close();
  return withoutCarriageReturns(bytes);
}

std::string prefixOf(const TempDir& dir) {
  std::string text = "C:";
  for (char c : dir.path()) text += c == '/' ? '\\' : static_cast<char>(toupper(c));
  return text + "\\";
}

std::string withoutCarriageReturns(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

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

std::string printToMemory(const std::string& flags, const std::vector<std::string>& texts,
                          std::string* messages) {
  TempDir dir;
  MemoryDocument document;
  CapturedConsole console;
  savedEnvironment.clear();
  EXPECT_TRUE(applyFlagString(flags)) << flags;
  EXPECT_TRUE(finishSettings()) << flags;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string name = "F" + std::to_string(i + 1) + ".TXT";
    if (texts[i] != kMissingFile) dir.write(name, texts[i]);
    fileList.entries.push_back({"C:\\DOCS\\", name, name});
  }
  writeDocument();
  if (messages != nullptr) *messages = console.error;
  return document.text();
}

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

std::vector<PageImage> pageImages(const std::string& document) {
  std::vector<PageImage> pages;
  for (const std::string& line : splitLines(document)) {
    if (line == "GS currentpoint /PTM exch def /PLM exch def") {
      pages.emplace_back();
    } else if (!pages.empty() && line.size() > 6 &&
               line.compare(line.size() - 6, 6, ") putl") == 0 && line.front() == '(') {
      pages.back().body.push_back(line.substr(1, line.size() - 7));
    } else if (!pages.empty() && line.rfind("(Page ", 0) == 0) {
      pages.back().pageNumber = std::stoi(line.substr(6));
    }
  }
  return pages;
}

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::string& input) {
  char outputName[] = "/tmp/kav-test-out-XXXXXX";
  char errorName[] = "/tmp/kav-test-err-XXXXXX";
  char inputName[] = "/tmp/kav-test-in-XXXXXX";
  int outputFd = mkstemp(outputName);
  int errorFd = mkstemp(errorName);
  int inputFd = mkstemp(inputName);
  outputName_ = outputName;
  errorName_ = errorName;
  inputName_ = inputName;
  if (outputFd < 0 || errorFd < 0 || inputFd < 0) return;
  writeAll(inputFd, input.data(), input.size());
  lseek(inputFd, 0, SEEK_SET);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> entries = environment;
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(outputFd);
  close(errorFd);
  close(inputFd);
}

Process::~Process() {
  if (pid_ > 0) wait();
  unlink(outputName_.c_str());
  unlink(errorName_.c_str());
  unlink(inputName_.c_str());
}

RunResult Process::wait() {
  RunResult result;
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
  }
  result.output = readFile(outputName_);
  result.error = readFile(errorName_);
  return result;
}

std::vector<std::string> kavEnvironment(const std::vector<std::string>& environment) {
  std::vector<std::string> entries = environment;
  bool hasPath = false;
  for (const std::string& entry : entries) hasPath |= entry.rfind("PATH=", 0) == 0;
  if (!hasPath) entries.push_back("PATH=/nonexistent");
  return entries;
}

RunResult runKav(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::string& input) {
  return Process(KAV_BINARY, arguments, kavEnvironment(environment), input).wait();
}

RunResult runShell(const std::string& script, const std::vector<std::string>& environment) {
  std::vector<std::string> entries = kavEnvironment(environment);
  entries.push_back(std::string("KAV=") + KAV_BINARY);
  return Process("/bin/sh", {"-c", script}, entries).wait();
}

RunResult runCommand(const std::vector<std::string>& command) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<std::string> arguments(command.begin() + 1, command.end());
  return Process(command[0], arguments, environment).wait();
}

bool haveProgram(const std::string& program) {
  RunResult found = runCommand({"sh", "-c", "command -v " + program});
  if (found.status == 0) return true;
  if (getenv("CI") != nullptr) ADD_FAILURE() << program << " is missing; CI must install it";
  return false;
}

RunResult renderWithGhostscript(const std::string& path, const std::string& prelude) {
  std::vector<std::string> command = {"gs",      "-q",      "-dNOPAUSE",
                                      "-dBATCH", "-dSAFER", "-sDEVICE=nullpage"};
  if (!prelude.empty()) {
    command.push_back("-c");
    command.push_back(prelude);
    command.push_back("-f");
  }
  command.push_back(path);
  return runCommand(command);
}

void expectRenders(const std::string& path) {
  if (!haveProgram("gs")) return;
  RunResult render = renderWithGhostscript(path, "<< /MaxOpStack 500 >> setuserparams");
  EXPECT_EQ(render.status, 0) << path << ": " << render.output << render.error;
  EXPECT_EQ(render.output.find("Error"), std::string::npos) << render.output;
}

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
    if (text[i] != '&' || semicolon == std::string::npos) {
      out += text[i];
      continue;
    }
    std::string entity = text.substr(i + 1, semicolon - i - 1);
    if (entity.rfind("#x", 0) == 0) {
      out += utf8(std::stoul(entity.substr(2), nullptr, 16));
    } else if (entity.rfind("#", 0) == 0) {
      out += utf8(std::stoul(entity.substr(1)));
    } else {
      out += named.count(entity) ? named.at(entity) : "&" + entity + ";";
    }
    i = semicolon;
  }
  return out;
}

std::string encoded(const std::string& text, const char* name) {
  iconv_t cd = iconv_open(name, "UTF-8");
  std::string in = text, out(text.size() * 2, '\0');
  char* inp = in.data();
  char* outp = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  size_t result = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  EXPECT_NE(result, static_cast<size_t>(-1)) << text << " in " << name;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace kav::testing
