// The host layer on Windows: the system's drives and per-drive current directories, the search
// through the system's listing with KAV's own wildcard rules, names as the file system spells
// them (non-ASCII ones too), the output file replaced only when complete, NUL and the spooler.

#include <errno.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstring>

#include "platform/ascii.h"
#include "platform/config_files.h"
#include "platform/descriptors.h"
#include "platform/host_files.h"
#include "platform/printer-win32.h"
#include "platform/small_file.h"
#include "platform/wide_text.h"
#include "tests/test_support.h"
#include "textio/output_devices.h"
#include "textio/text_input.h"

namespace kav {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;

/// Makes the file `name` (UTF-8) in the working directory with `contents` and `attributes`.
void makeFile(const std::string& name, const std::string& contents, DWORD attributes = 0) {
  HANDLE file = CreateFileW(widen(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
  DWORD written = 0;
  WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
  CloseHandle(file);
  if (attributes != 0) SetFileAttributesW(widen(name).c_str(), attributes);
}

std::string contentsOf(const std::string& name) {
  int fd = openForReading(name);
  if (fd < 0) return "(cannot be opened)";
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = readSome(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
  }
  _close(fd);
  return text;
}

Names namesFound(const std::string& pattern) {
  Names names;
  for (const FoundFile& file : findMatchingFiles(pattern)) names.push_back(file.name);
  return names;
}

/// A drive letter that the system does not have, or 0 when every letter is taken.
char missingDrive() {
  DWORD drives = GetLogicalDrives();
  for (int drive = 25; drive >= 3; --drive) {
    if ((drives >> drive & 1) == 0) return static_cast<char>('A' + drive);
  }
  return 0;
}

TEST(WindowsDrives, CurrentDirectoryOfEachDriveAsTheSystemKeepsIt) {
  TempDir dir;
  int drive = currentDrive();
  std::string expected = dir.path().substr(3);  // without "X:\"
  std::string current;
  int error = 0;
  ASSERT_TRUE(currentDirectory(drive + 1, current, error));
  EXPECT_TRUE(equalsIgnoringCase(current, expected)) << current << " / " << expected;
  EXPECT_EQ(static_cast<char>('A' + drive), upperAscii(dir.path()[0]));

  char missing = missingDrive();
  ASSERT_NE(missing, 0);
  EXPECT_FALSE(currentDirectory(missing - 'A' + 1, current, error));
  EXPECT_EQ(error, ENODEV);
  EXPECT_TRUE(findMatchingFiles(std::string(1, missing) + ":\\*.*").empty());
  std::string host;
  EXPECT_FALSE(resolveHostPath(std::string(1, missing) + ":out.ps", false, host));
}

TEST(WindowsDrives, AnotherDriveKeepsACurrentDirectoryOfItsOwn) {
  // Another drive that the system has, and a directory on it.
  DWORD drives = GetLogicalDrives();
  int other = -1;
  for (int drive = 25; drive >= 0 && other < 0; --drive) {
    if ((drives >> drive & 1) != 0 && drive != currentDrive()) other = drive;
  }
  if (other < 0) GTEST_SKIP() << "the system has only one drive";
  std::string root = std::string(1, static_cast<char>('A' + other)) + ":\\";
  std::string directory;
  for (const char* candidate : {"tmp", "windows", "users"}) {
    DWORD attributes = GetFileAttributesW(widen(root + candidate).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      directory = candidate;
      break;
    }
  }
  if (directory.empty()) GTEST_SKIP() << "no known directory on " << root;
  // The system keeps the current directory of a drive other than the current one in the
  // variable "=X:".
  std::wstring variable = widen(std::string("=") + root.substr(0, 2));
  ASSERT_TRUE(SetEnvironmentVariableW(variable.c_str(), widen(root + directory).c_str()));
  std::string current;
  int error = 0;
  ASSERT_TRUE(currentDirectory(other + 1, current, error));
  EXPECT_TRUE(equalsIgnoringCase(current, directory)) << current;
  std::string host;
  ASSERT_TRUE(resolveHostPath(root.substr(0, 2) + "out.ps", false, host));
  EXPECT_EQ(host, root.substr(0, 2) + "out.ps");
  SetEnvironmentVariableW(variable.c_str(), nullptr);
}

TEST(WindowsSearch, KavsOwnWildcardRulesOnTheSystemsListing) {
  TempDir dir;
  for (const char* name :
       {"a.txt", "B.TXT", "Mixed.Txt", "noext", ".dot.txt", "a.tx", "longfilename.text", "x.c"}) {
    makeFile(name, "text\n");
  }
  makeFile("ro.txt", "text\n", FILE_ATTRIBUTE_READONLY);
  makeFile("hid.txt", "text\n", FILE_ATTRIBUTE_HIDDEN);
  CreateDirectoryW(L"dir.txt", nullptr);
  CreateDirectoryW(L"sub", nullptr);
  makeFile("sub\\in.txt", "text\n");

  struct Case {
    const char* pattern;
    Names names;
  } cases[] = {
      // Byte order, the names as the file system spells them; no directory, no hidden file.
      {"*.txt", {"B.TXT", "Mixed.Txt", "a.txt", "ro.txt"}},
      {"*.*",
       {"B.TXT", "Mixed.Txt", "a.tx", "a.txt", "longfilename.text", "noext", "ro.txt", "x.c"}},
      // `?` is exactly one character; `*.` is a name ending in a dot, of which there is none;
      // a long name's short 8.3 name takes no part.
      {"a.tx?", {"a.txt"}},
      {"*.", {}},
      {"*.tex", {}},
      {"LONGFI~1.TEX", {}},
      // A pattern without wildcards: the name as the file system spells it.
      {"A.TXT", {"a.txt"}},
      // Hidden entries only when named whole; a directory never.
      {"hid.txt", {"hid.txt"}},
      {".DOT.TXT", {".dot.txt"}},
      {"*dot*", {}},
      {"dir.txt", {}},
      // Directories before the last component, with either separator; wildcards in them match
      // nothing.
      {"sub\\*.txt", {"in.txt"}},
      {"sub/*.txt", {"in.txt"}},
      {"s*\\*.txt", {}},
      {"nothere\\*.txt", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(namesFound(c.pattern), c.names) << c.pattern;

  // A pattern with the drive and the whole directory lists the same files, with host paths that
  // open them.
  std::vector<FoundFile> found = findMatchingFiles(dir.path() + "\\sub\\*.TXT");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(contentsOf(found[0].hostPath), "text\n");
}

TEST(WindowsSearch, NonAsciiNamesAreFoundOpenedAndShownAsUtf8) {
  TempDir dir;
  std::string name =
      "\xC3\xBC"
      "ber-\xE6\x97\xA5\xE6\x9C\xAC.txt";  // "über-日本.txt"
  makeFile(name,
           "one\r\ntwo\r\n\x1A"
           "after Ctrl-Z\n");
  std::vector<FoundFile> found = findMatchingFiles("*.txt");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, name);
  TextInput input;
  ASSERT_TRUE(input.open(found[0].hostPath));
  EXPECT_EQ(input.readLine(TextInput::kLongestLine), "one\n");
  EXPECT_EQ(input.readLine(TextInput::kLongestLine), "two\n");
  EXPECT_EQ(input.readLine(TextInput::kLongestLine), "");
}

/// Opens the output `name`, writes `text` and closes it as complete or not.
bool writeOutput(const std::string& name, const std::string& text, bool complete) {
  std::unique_ptr<DocumentWriter> writer = openOutput(name);
  if (!writer) return false;
  writer->write(text);
  if (!complete) {
    writer->flush();
    return false;  // dropped without a close: the run ended half-way
  }
  return writer->close();
}

TEST(WindowsOutputFile, ReplacedInOneStepOnlyWhenComplete) {
  TempDir dir;
  makeFile("old.ps", "earlier document\r\n");
  // A document that does not complete leaves the earlier file and nothing else.
  EXPECT_FALSE(writeOutput("old.ps", "half\n", false));
  EXPECT_EQ(contentsOf("old.ps"), "earlier document\r\n");
  EXPECT_EQ(testing::entriesOf(dir.path()), Names{"old.ps"});
  // A complete one takes its place, written as MS-DOS text.
  EXPECT_TRUE(writeOutput("OLD.PS", "new\ndocument\n", true));
  EXPECT_EQ(contentsOf("old.ps"), "new\r\ndocument\r\n");
  EXPECT_EQ(testing::entriesOf(dir.path()), Names{"old.ps"});
  // A new file, also in a directory given with the other separator.
  CreateDirectoryW(L"out", nullptr);
  EXPECT_TRUE(writeOutput("out/new.ps", "x\n", true));
  EXPECT_EQ(contentsOf("out\\new.ps"), "x\r\n");
  EXPECT_EQ(testing::entriesOf(dir.path() + "\\out"), Names{"new.ps"});
}

TEST(WindowsOutputFile, AFileOfSeveralNamesIsWrittenOverInPlace) {
  TempDir dir;
  makeFile("a.ps", "an earlier document, longer than the new one\r\n");
  ASSERT_TRUE(CreateHardLinkW(L"b.ps", L"a.ps", nullptr));
  // Incomplete: the file keeps every byte.
  EXPECT_FALSE(writeOutput("a.ps", "half\n", false));
  EXPECT_EQ(contentsOf("b.ps"), "an earlier document, longer than the new one\r\n");
  // Complete: both names show the new document, cut to its length; nothing else is left.
  EXPECT_TRUE(writeOutput("a.ps", "new\n", true));
  EXPECT_EQ(contentsOf("a.ps"), "new\r\n");
  EXPECT_EQ(contentsOf("b.ps"), "new\r\n");
  EXPECT_TRUE(writeOutput("b.ps", std::string(300000, 'x') + "\n", true));
  EXPECT_EQ(contentsOf("a.ps"), std::string(300000, 'x') + "\r\n");
  EXPECT_EQ(testing::entriesOf(dir.path()), (Names{"a.ps", "b.ps"}));
}

TEST(WindowsOutputFile, ATargetChangedWhileTheDocumentIsWritten) {
  TempDir dir;
  // Replaced in one step: a directory made at the name fails the close and is left as it is; a
  // file made there by another process is replaced.
  makeFile("t.ps", "earlier\r\n");
  std::unique_ptr<DocumentWriter> writer = openOutput("t.ps");
  ASSERT_NE(writer, nullptr);
  writer->write("document\n");
  ASSERT_TRUE(DeleteFileW(L"t.ps"));
  ASSERT_TRUE(CreateDirectoryW(L"t.ps", nullptr));
  EXPECT_FALSE(writer->close());
  EXPECT_EQ(testing::entriesOf(dir.path()), Names{"t.ps"});
  EXPECT_EQ(testing::entriesOf(dir.path() + "\\t.ps"), Names{});
  RemoveDirectoryW(L"t.ps");
  writer = openOutput("t.ps");
  ASSERT_NE(writer, nullptr);
  writer->write("document\n");
  makeFile("t.ps", "made by another process\r\n");
  EXPECT_TRUE(writer->close());
  EXPECT_EQ(contentsOf("t.ps"), "document\r\n");

  // Written over in place: the file cannot lose its name while the run holds it.
  ASSERT_TRUE(CreateHardLinkW(L"u.ps", L"t.ps", nullptr));
  writer = openOutput("t.ps");
  ASSERT_NE(writer, nullptr);
  writer->write("new\n");
  EXPECT_FALSE(DeleteFileW(L"t.ps"));
  EXPECT_FALSE(MoveFileExW(L"t.ps", L"v.ps", 0));
  EXPECT_TRUE(writer->close());
  EXPECT_EQ(contentsOf("t.ps"), "new\r\n");
  EXPECT_EQ(contentsOf("u.ps"), "new\r\n");
  EXPECT_EQ(testing::entriesOf(dir.path()), (Names{"t.ps", "u.ps"}));
}

TEST(WindowsOutputFile, WhatCannotBeWrittenIsRefused) {
  TempDir dir;
  makeFile("locked.ps", "kept\n", FILE_ATTRIBUTE_READONLY);
  CreateDirectoryW(L"folder", nullptr);
  for (const char* name : {"locked.ps", "folder", "nothere\\a.ps", ""}) {
    EXPECT_EQ(openOutput(name), nullptr) << name;
  }
  EXPECT_EQ(contentsOf("locked.ps"), "kept\n");
  SetFileAttributesW(L"locked.ps", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(testing::entriesOf(dir.path()), (Names{"folder", "locked.ps"}));
}

TEST(WindowsOutputFile, AnInputThatIsAlsoTheOutputIsReadAsItWas) {
  TempDir dir;
  makeFile("both.txt", "input\n");
  // As a run does it: the output is opened first, then the inputs are read and closed, then
  // the document is closed.
  std::unique_ptr<DocumentWriter> writer = openOutput("both.txt");
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(contentsOf("both.txt"), "input\n");
  writer->write("document\n");
  EXPECT_TRUE(writer->close());
  EXPECT_EQ(contentsOf("both.txt"), "document\r\n");
  EXPECT_EQ(testing::entriesOf(dir.path()), Names{"both.txt"});
}

TEST(WindowsDevices, NulDiscards) {
  TempDir dir;
  for (const char* name : {"NUL", "nul:", "Nul"}) {
    EXPECT_TRUE(writeOutput(name, "document\n", true)) << name;
  }
  EXPECT_TRUE(testing::entriesOf(dir.path()).empty());
}

std::string spooled;
int documentsSpooled = 0;
PrintJob spooledJob;

bool fakeSpooler(int fd, const PrintJob& job, std::string&) {
  ++documentsSpooled;
  spooledJob = job;
  char buffer[4096];
  for (ssize_t got; (got = readSome(fd, buffer, sizeof buffer)) > 0;) {
    spooled.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

bool refusingSpooler(int, const PrintJob&, std::string& reason) {
  reason = "the printer is offline";
  return false;
}

TEST(WindowsDevices, ThePrinterGetsOnlyCompleteDocuments) {
  TempDir dir;
  replaceSpoolerForTesting(fakeSpooler);
  for (const char* name : {"PRN", "lpt1", "LPT2:", "LPT3"}) {
    spooled.clear();
    documentsSpooled = 0;
    EXPECT_TRUE(writeOutput(name, std::string(100000, 'x') + "\nend\n", true)) << name;
    EXPECT_EQ(documentsSpooled, 1) << name;
    EXPECT_EQ(spooled, std::string(100000, 'x') + "\r\nend\r\n") << name;
  }
  spooled.clear();
  documentsSpooled = 0;
  EXPECT_FALSE(writeOutput("PRN", "half\n", false));
  EXPECT_EQ(documentsSpooled, 0);

  // The printer that the job names and its copy count go to the spooler with the document.
  PrintJob job;
  job.queue = "Office B";
  job.copies = 3;
  std::unique_ptr<DocumentWriter> named = openOutput("PRN", job);
  ASSERT_NE(named, nullptr);
  named->write("document\n");
  EXPECT_TRUE(named->close());
  EXPECT_EQ(spooledJob.queue, "Office B");
  EXPECT_EQ(spooledJob.copies, 3);
  EXPECT_EQ(spooled, "document\r\n");

  replaceSpoolerForTesting(refusingSpooler);
  std::unique_ptr<DocumentWriter> writer = openOutput("PRN");
  ASSERT_NE(writer, nullptr);
  writer->write("document\n");
  EXPECT_FALSE(writer->close());
  EXPECT_EQ(writer->failure(), "the printer is offline");
  replaceSpoolerForTesting(nullptr);
  EXPECT_TRUE(testing::entriesOf(dir.path()).empty());
}

TEST(WindowsDefaultsFiles, UnderProgramDataThenAppData) {
  EXPECT_EQ(
      defaultsFilePaths(
          {"APPDATA=C:\\Users\\u\\AppData\\Roaming", "ProgramData=C:\\ProgramData\\", "PATH=C:\\"}),
      (Names{"C:\\ProgramData\\kav\\defaults", "C:\\Users\\u\\AppData\\Roaming\\kav\\defaults"}));
  EXPECT_EQ(defaultsFilePaths({"APPDATA=", "PROGRAMDATA=D:\\"}), Names{"D:\\kav\\defaults"});
}

TEST(WindowsDefaultsFiles, ReadWholeOrReportedWhy) {
  TempDir dir;
  makeFile("defaults", "-T3\r\n");
  CreateDirectoryW(L"folder", nullptr);
  TextFile read = readTextFile("defaults", 1 << 20);
  EXPECT_TRUE(read.found);
  EXPECT_EQ(read.text, "-T3\r\n");
  EXPECT_EQ(read.failure, "");
  TextFile folder = readTextFile("folder", 1 << 20);
  EXPECT_TRUE(folder.found);
  EXPECT_EQ(folder.failure, std::strerror(EISDIR));
  TextFile large = readTextFile("defaults", 4);
  EXPECT_EQ(large.failure, std::strerror(EFBIG));
  EXPECT_EQ(large.text, "");
  EXPECT_FALSE(readTextFile("missing", 1 << 20).found);
  EXPECT_FALSE(readTextFile("missing\\defaults", 1 << 20).found);
}

}  // namespace
}  // namespace kav
