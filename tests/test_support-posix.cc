// The helpers of test_support.h that start programs and name POSIX paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <regex>

#include "platform/descriptors.h"
#include "tests/test_support.h"

// Runs programs as child processes and turns their output into values a test can compare. Process
// starts a program with its standard streams on temporary files; wait() then takes the exit status
// and reads those files back, and the run helpers for kav, the shell and Ghostscript are built on
// that pair. kav and shell scripts get a near-empty environment so that the machine's own settings
// stay out of the results, while tools such as gs inherit the environment of the tests. The
// rendering helpers parse what Ghostscript writes into glyph boxes or a grey bitmap.
extern char** environ;

namespace kav::testing {
std::string makeTemporaryDirectory() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/kav-test-XXXXXX";
  return mkdtemp(name);
}

// Plain files stand in for pipes: the whole input is there before the child starts, and the child
// can write any amount while the parent blocks in wait(), with no full pipe to stall either side.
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
  // The child's descriptor shares this file offset. Left where the writing ended, it would give
  // the child end of input at once.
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
  // envp holds pointers into these strings, which must stay alive and unmoved until the spawn call
  // returns. The copy also gives the non-const pointers the call wants.
  std::vector<std::string> entries = environment;
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    // Marks that there is no child: wait() and the destructor test for a positive id, as
    // waitpid(-1) would take the status of some other child.
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own descriptors by now, and wait() opens the output files again by name.
  close(outputFd);
  close(errorFd);
  close(inputFd);
}

Process::~Process() {
  // A process nobody waited for is waited for here, so it leaves no zombie and has ended before
  // its files are unlinked. After an explicit wait() pid_ is -1 and this is skipped.
  if (pid_ > 0) wait();
  unlink(outputName_.c_str());
  unlink(errorName_.c_str());
  unlink(inputName_.c_str());
}

// Blocks until the child ends, then reads both output files whole. A second call waits for
// nothing: it reads the files again and leaves the status as RunResult sets it up.
RunResult Process::wait() {
  RunResult result;
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
    // A signal is reported the way a shell does it: SIGTERM, 15, gives 143.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
  }
  result.output = readFile(outputName_);
  result.error = readFile(errorName_);
  return result;
}

// Adds a PATH and an XDG_CONFIG_DIRS that lead nowhere unless the caller passes its own, so
// programs and system-wide defaults installed on the machine cannot change a result.
std::vector<std::string> kavEnvironment(const std::vector<std::string>& environment) {
  std::vector<std::string> entries = environment;
  bool hasPath = false, hasSystemDefaults = false;
  for (const std::string& entry : entries) {
    hasPath |= entry.starts_with("PATH=");
    hasSystemDefaults |= entry.starts_with("XDG_CONFIG_DIRS=");
  }
  if (!hasPath) entries.push_back("PATH=/nonexistent");
  if (!hasSystemDefaults) entries.push_back("XDG_CONFIG_DIRS=/nonexistent");
  return entries;
}

RunResult runKav(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::string& input) {
  return Process(KAV_BINARY, arguments, kavEnvironment(environment), input).wait();
}

RunResult runShell(const std::string& script, const std::vector<std::string>& environment) {
  std::vector<std::string> entries = kavEnvironment(environment);
  // Lets the script call the program as $KAV. The script also gets the PATH from kavEnvironment,
  // so commands that are not built into the shell need a full path or a PATH from the caller.
  entries.push_back(std::string("KAV=") + KAV_BINARY);
  return Process("/bin/sh", {"-c", script}, entries).wait();
}

// The copy is made on the first call, shared by later calls and removed when the test process
// exits. directory must stay declared before binary, whose initializer uses it.
std::string kavForEveryUser() {
  static const struct Copy {
    std::string directory = makeTemporaryDirectory();
    std::string binary = directory + "/kav";
    Copy() {
      // mkdtemp creates the directory with mode 0700, which would keep other users from reaching
      // the binary.
      chmod(directory.c_str(), 0755);
      std::filesystem::copy_file(KAV_BINARY, binary);
      chmod(binary.c_str(), 0755);
      // The subsetter program goes beside it, where kav looks for it.
      std::string subsetter =
          std::filesystem::path(KAV_BINARY).parent_path().string() + "/kav-subset";
      if (std::filesystem::exists(subsetter)) {
        std::filesystem::copy_file(subsetter, directory + "/kav-subset");
        chmod((directory + "/kav-subset").c_str(), 0755);
      }
    }
    ~Copy() {
      std::error_code ignored;
      std::filesystem::remove_all(directory, ignored);
    }
  } copy;
  return copy.binary;
}

namespace {

/// The environment of the tests' own process.
std::vector<std::string> ownEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return environment;
}

}  // namespace

// The first element is the program and the rest its arguments, so command must not be empty.
RunResult runCommand(const std::vector<std::string>& command) {
  std::vector<std::string> arguments(command.begin() + 1, command.end());
  return Process(command[0], arguments, ownEnvironment()).wait();
}

bool haveProgram(const std::string& program) {
  RunResult found = runCommand({"sh", "-c", "command -v " + program});
  if (found.status == 0) return true;
  // On a CI machine a missing program is recorded as a failure, so tests that skip themselves on
  // false cannot go unnoticed there.
  if (getenv("CI") != nullptr) ADD_FAILURE() << program << " is missing; CI must install it";
  return false;
}

// Returns while Ghostscript may still be running; the caller waits for it or lets the destructor
// do so. The nullpage device interprets the whole file but draws nothing.
std::unique_ptr<Process> startRendering(const std::string& path, const std::string& prelude) {
  std::vector<std::string> arguments = {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                                        "-sDEVICE=nullpage"};
  // Ghostscript takes what follows -c as PostScript until -f, which must therefore come before the
  // path.
  if (!prelude.empty()) {
    arguments.push_back("-c");
    arguments.push_back(prelude);
    arguments.push_back("-f");
  }
  arguments.push_back(path);
  return std::make_unique<Process>("gs", arguments, ownEnvironment());
}

RunResult renderWithGhostscript(const std::string& path, const std::string& prelude) {
  return startRendering(path, prelude)->wait();
}

void expectRenders(const std::string& path) {
  if (!haveProgram("gs")) return;
  // The limit of 500 operands makes a document that keeps piling up operands fail here.
  RunResult render = renderWithGhostscript(path, "<< /MaxOpStack 500 >> setuserparams");
  EXPECT_EQ(render.status, 0) << path << ": " << render.output << render.error;
  EXPECT_EQ(render.output.find("Error"), std::string::npos) << render.output;
}

namespace {

/// Ghostscript run on the PostScript file `path` on letter paper with the device `arguments`,
/// `prelude` run before the document.
RunResult ghostscript(const std::vector<std::string>& arguments, const std::string& path,
                      const std::string& prelude) {
  std::vector<std::string> command = {"gs",      "-q",      "-dNOPAUSE",
                                      "-dBATCH", "-dSAFER", "-sPAPERSIZE=letter"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  if (!prelude.empty()) command.insert(command.end(), {"-c", prelude, "-f"});
  command.push_back(path);
  return runCommand(command);
}

}  // namespace

std::vector<ShownGlyph> shownGlyphs(const std::string& path, std::string& error,
                                    const std::string& prelude) {
  RunResult run =
      ghostscript({"-sDEVICE=txtwrite", "-dTextFormat=0", "-sOutputFile=-"}, path, prelude);
  // The caller gets Ghostscript's messages even from a run that succeeds; a failed run puts its
  // status in front. Glyphs written before a failure are still returned.
  error = run.status == 0 ? run.error : "status " + std::to_string(run.status) + ": " + run.error;
  std::vector<ShownGlyph> glyphs;
  // txtwrite writes each half of a UTF-16 surrogate pair as a character of its own (encoded as
  // UTF-8 would encode the half): the halves are put together here.
  auto half = [](const std::string& text, unsigned char low, unsigned char high) {
    // A surrogate encoded this way takes three bytes starting with ED. The second byte tells the
    // halves apart: A0 to AF for D800 to DBFF, B0 to BF for DC00 to DFFF.
    return text.size() == 3 && static_cast<unsigned char>(text[0]) == 0xED &&
           static_cast<unsigned char>(text[1]) >= low &&
           static_cast<unsigned char>(text[1]) <= high;
  };
  auto unit = [](const std::string& text) {
    return (static_cast<unsigned>(text[0]) & 0x0F) << 12 |
           (static_cast<unsigned>(text[1]) & 0x3F) << 6 | (static_cast<unsigned>(text[2]) & 0x3F);
  };
  // Group 1 is a span's font size, groups 2 to 5 are a character's box and group 6 its text. Pages
  // and spans yield no glyph themselves: they set the page and size that the characters after them
  // receive.
  std::regex item(
      "<page>|<span [^>]*size=\"([-0-9.]+)\"|"
      "<char bbox=\"([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\" c=\"([^\"]*)\"");
  double size = 0;
  int page = 0;
  for (std::sregex_iterator it(run.output.begin(), run.output.end(), item), end; it != end; ++it) {
    if (it->str() == "<page>") {
      ++page;
      continue;
    }
    if ((*it)[1].matched) {
      size = std::stod((*it)[1]);
      continue;
    }
    std::string text = unescapeXml((*it)[6]);
    if (!glyphs.empty() && half(glyphs.back().text, 0xA0, 0xAF) && half(text, 0xB0, 0xBF)) {
      // For example D835 and DC00 give 0x10000 + (0x35 << 10) + 0 = U+1D400. The joined glyph
      // keeps the first half's box but takes its right edge from the second.
      glyphs.back().text =
          utf8(0x10000 + ((unit(glyphs.back().text) - 0xD800) << 10) + (unit(text) - 0xDC00));
      glyphs.back().x1 = std::stod((*it)[4]);
      continue;
    }
    glyphs.push_back({text, std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]),
                      std::stod((*it)[5]), size, page});
  }
  return glyphs;
}

// The box is in points from the top left corner, as the rows run downwards. At 144 dots per inch x
// from 10 to 20 covers columns 20 to 40, the last one included. Parts off the page are cut away,
// and a dot counts as ink when darker than middle grey.
bool Bitmap::inkIn(double x0, double y0, double x1, double y1) const {
  double scale = resolution / 72.0;
  int top = std::max(0, static_cast<int>(y0 * scale));
  int bottom = std::min(height, static_cast<int>(y1 * scale) + 1);
  int left = std::max(0, static_cast<int>(x0 * scale));
  int right = std::min(width, static_cast<int>(x1 * scale) + 1);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (static_cast<unsigned char>(dots[static_cast<size_t>(y) * width + x]) < 128) return true;
  return false;
}

Bitmap renderedPage(const std::string& path, const std::string& picture, int resolution,
                    const std::string& prelude) {
  RunResult run = ghostscript({"-dFirstPage=1", "-dLastPage=1", "-r" + std::to_string(resolution),
                               "-sDEVICE=pgmraw", "-sOutputFile=" + picture},
                              path, prelude);
  EXPECT_EQ(run.status, 0) << run.error;
  std::string bytes = readFile(picture);
  Bitmap bitmap;
  bitmap.resolution = resolution;
  // The header: P5, width, height and the greatest level, with comment lines among them.
  std::vector<int> fields;
  // Skips the two characters of P5, whose digit would otherwise be read as the width.
  size_t at = 2;
  while (fields.size() < 3 && at < bytes.size()) {
    if (bytes[at] == '#') {
      at = bytes.find('\n', at);
    } else if (std::isdigit(static_cast<unsigned char>(bytes[at]))) {
      size_t end = bytes.find_first_not_of("0123456789", at);
      fields.push_back(std::stoi(bytes.substr(at, end - at)));
      at = end;
      // Leaves at on the byte right after the number. After the third number that is the blank
      // before the dots.
      continue;
    }
    // A comment without a line end leaves at as npos; adding one would wrap to 0 and read the
    // header again from its start.
    if (at != std::string::npos) ++at;
  }
  if (fields.size() == 3 && bytes.compare(0, 2, "P5") == 0) {
    bitmap.width = fields[0];
    bitmap.height = fields[1];
    bitmap.dots = bytes.substr(at + 1);  // after the one blank that ends the header
  }
  EXPECT_EQ(bitmap.dots.size(), static_cast<size_t>(bitmap.width) * bitmap.height);
  return bitmap;
}

// Spells the directory as a DOS path on drive C: /tmp/kav-test-ab becomes C:\TMP\KAV-TEST-AB\.
std::string prefixOf(const TempDir& dir) {
  std::string text = "C:";
  for (char c : dir.path()) text += c == '/' ? '\\' : static_cast<char>(toupper(c));
  return text + "\\";
}

std::string encoded(const std::string& text, const char* name) {
  iconv_t cd = iconv_open(name, "UTF-8");
  // The result may take up to two bytes for each byte of UTF-8; beyond that iconv fails and the
  // expectation below reports it.
  std::string in = text, out(text.size() * 2, '\0');
  char* inp = in.data();
  char* outp = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  size_t result = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  EXPECT_NE(result, static_cast<size_t>(-1)) << text << " in " << name;
  // iconv has counted outLeft down to the room it did not use, which is cut off here.
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace kav::testing
