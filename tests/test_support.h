// Helpers shared by the tests: temporary directories, captured console text, documents written
// to memory, and runs of the built binary.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "postscript/text_lines.h"
#include "textio/document_writer.h"

namespace kav::testing {

/// The bytes of the file `path`; empty when it cannot be read.
std::string readFile(const std::string& path);

/// Makes a fresh directory for a test among the host's temporary files; returns its path.
std::string makeTemporaryDirectory();

/// A fresh temporary directory that becomes the working directory while the object lives.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  /// Writes `contents` to the file `name` (relative to the directory), making its directories.
  void write(const std::string& name, const std::string& contents) const;
  /// Reads the file `name` whole.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

/// The directory prefix that the file list shows for files in `dir`, e.g. C:\TMP\KAV-TEST-X1\.
std::string prefixOf(const TempDir& dir);

/// Console text captured while the object lives.
class CapturedConsole {
 public:
  CapturedConsole();
  ~CapturedConsole();
  std::string error;
  std::string output;
};

/// Resets settings to their defaults; the document written into `writer()` goes into `bytes`.
class MemoryDocument {
 public:
  MemoryDocument();
  DocumentWriter& writer() { return writer_; }
  /// Delivers what is buffered and returns the document with CR LF turned back into LF.
  std::string text();
  std::string bytes;

 private:
  DocumentWriter writer_;
};

/// Every entry of `directory` but . and .., in byte order.
std::vector<std::string> entriesOf(const std::string& directory);

/// A text of 5,000 numbered lines (about 150 KB), more than the document writer buffers.
std::string bigText();

/// Removes every carriage return that stands before a line feed.
std::string withoutCarriageReturns(const std::string& text);

/// Splits `text` into its lines (without their line feeds).
std::vector<std::string> splitLines(const std::string& text);

/// `line` without the marks of direction (U+202A, U+202B, U+202C) that pdftotext puts around
/// the runs of a line it reads.
std::string withoutDirectionMarks(std::string line);

/// A text for `printToMemory` that lists a file without making it, so that it cannot be opened.
inline const std::string kMissingFile = "\x01(missing file)\x01";

/// Prints `texts` (one input file each, named F1.TXT, F2.TXT, ...) with the flag string `flags`
/// into memory, as a run does once its configuration is loaded. Returns the document with LF
/// line ends; `messages`, when given, receives the console text of the run.
std::string printToMemory(const std::string& flags, const std::vector<std::string>& texts,
                          std::string* messages = nullptr);
/// The same, printing as `environment` says (its formatting threads, say).
std::string printToMemory(const std::string& flags, const std::vector<std::string>& texts,
                          const PrintEnvironment& environment);

/// Whether the installed faces show the characters beyond the body fonts in a document (a run
/// of `printToMemory`, which changes the settings: ask before a test's own runs). Not under
/// Wine, whose font service has no fallback faces; on other hosts, with CI set, the calling test
/// fails when they do not: CI installs the fonts.
bool installedFacesShow();

/// A page image of a document: its page number (from its header, 0 without one) and the texts
/// of its body lines, as they stand between the parentheses.
struct PageImage {
  int pageNumber = 0;
  std::vector<std::string> body;
};

/// The lines of one page image with the default settings (border around each image, header
/// with file name and page number): its frame, its header for `fileName` and `pageNumber`, and
/// `body` as its body lines (already escaped).
std::vector<std::string> pageImageLines(const std::string& fileName, int pageNumber,
                                        const std::vector<std::string>& body);

/// The page images of `document`, in order.
std::vector<PageImage> pageImages(const std::string& document);

/// The result of a run of the built `kav`.
struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string output;
  std::string error;
};

/// A program started with its standard output and error going to files of their own.
class Process {
 public:
  /// Starts `program` (found on the PATH) with `arguments` and exactly `environment`.
  Process(const std::string& program, const std::vector<std::string>& arguments,
          const std::vector<std::string>& environment, const std::string& input = "");
  ~Process();
  pid_t pid() const { return pid_; }
  /// Waits for the end and returns the status and what was written.
  RunResult wait();

 private:
  pid_t pid_ = -1;
  std::string outputName_, errorName_, inputName_;
};

/// The environment a test run of kav gets: `environment`, and PATH=/nonexistent unless it sets a
/// PATH itself, so that a run that forgets -D can never reach a spooler; XDG_CONFIG_DIRS names
/// no directory unless it is set, so that no defaults file of the host comes into a run.
std::vector<std::string> kavEnvironment(const std::vector<std::string>& environment);

/// Runs the built `kav` with `arguments` (without the program name) in the working directory,
/// with the environment `kavEnvironment(environment)`.
RunResult runKav(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {}, const std::string& input = "");

/// Runs `script` with /bin/sh, with `$KAV` naming the built kav, in the environment
/// `kavEnvironment(environment)`.
RunResult runShell(const std::string& script, const std::vector<std::string>& environment = {});

/// A shell command's beginning that runs the rest of it as the unprivileged user nobody.
inline const std::string kAsNobody =
    "/usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups ";

/// The path of a copy of the built `kav` that every user may run: the checkout, and so the
/// build, may lie in a directory that only its owner may enter. Made once, removed at exit.
std::string kavForEveryUser();

/// Runs a command found on the PATH; returns its exit status and output.
RunResult runCommand(const std::vector<std::string>& command);

/// True when `program` is on the PATH. When it is not and the variable CI is set, the calling
/// test fails: CI installs everything the suite needs.
bool haveProgram(const std::string& program);

/// Renders the PostScript file `path` with Ghostscript to no device; returns its messages and
/// exit status. `prelude` is PostScript run before the document.
RunResult renderWithGhostscript(const std::string& path, const std::string& prelude = "");

/// Starts the rendering of `renderWithGhostscript` and returns at once; its `wait` gives the
/// result. On POSIX hosts only.
std::unique_ptr<Process> startRendering(const std::string& path, const std::string& prelude = "");

/// Expects the PostScript file `path` to render in Ghostscript without an error, within the
/// operand stack limit of the usual printers (does nothing without Ghostscript).
void expectRenders(const std::string& path);

/// The UTF-8 text of the character `c`.
std::string utf8(unsigned long c);

/// `text` from an XML attribute, its named and numeric character references replaced (the
/// numeric ones by their UTF-8 text).
std::string unescapeXml(const std::string& text);

/// The characters of the UTF-8 text `text`, which must be valid.
std::u32string utf32(const std::string& text);

/// One character as Ghostscript's txtwrite device reports it: its text and its box (points, y
/// down from the top of the page; y0 and y1 are both the baseline), the size of its font and
/// its page.
struct ShownGlyph {
  std::string text;
  double x0, y0, x1, y1;
  double size = 0;
  int page = 1;  // the page it stands on, from 1
};

/// The characters that txtwrite reads from the PostScript file `path` on letter paper, in its
/// order, each half of a UTF-16 surrogate pair joined to the other. `error` receives its messages
/// and status when it fails or complains, else is empty. `prelude` is PostScript run before the
/// document. On POSIX hosts only.
std::vector<ShownGlyph> shownGlyphs(const std::string& path, std::string& error,
                                    const std::string& prelude = "");

/// A page rendered as grey levels, without anti-aliasing: `resolution` dots per inch.
struct Bitmap {
  int width = 0, height = 0;
  int resolution = 72;
  std::string dots;
  /// Whether a dot in the box (points, y down from the top of the page) is dark.
  bool inkIn(double x0, double y0, double x1, double y1) const;
};

/// The first page of the PostScript file `path` on letter paper, rendered by Ghostscript into
/// the file `picture` and read back; `prelude` runs before the document. On POSIX hosts only.
Bitmap renderedPage(const std::string& path, const std::string& picture, int resolution = 72,
                    const std::string& prelude = "");

/// `text` (UTF-8) in the single-byte encoding `name`, as iconv knows it ("WINDOWS-1252"); on
/// POSIX hosts only.
std::string encoded(const std::string& text, const char* name);

}  // namespace kav::testing
