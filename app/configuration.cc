#include "app/configuration.h"

#include <cstring>
#include <memory>
#include <utility>

#include "platform/ascii.h"
#include "platform/host_files.h"
#include "settings/console.h"
#include "settings/defaults_files.h"
#include "settings/flags.h"
#include "settings/print_settings.h"
#include "settings/screens.h"
#include "textio/output_devices.h"

namespace kav {
namespace {

/// What the -J flags ask of the spooler.
PrintJob printJob() {
  const PrintSettings& s = printSettings;
  PrintJob job;
  job.queue = s.printQueue;
  job.copies = s.copies;
  if (s.sides != '\0') {
    job.sides = s.sides == 'D'   ? "two-sided-long-edge"
                : s.sides == 'T' ? "two-sided-short-edge"
                                 : "one-sided";
  }
  job.options = s.spoolerOptions;
  return job;
}

/// Lists `entry`. False after "Too many files qualified.".
bool addFile(FileEntry entry) {
  fileList.entries.push_back(std::move(entry));
  if (fileList.fileCount() > FileList::kMaxFiles) {
    writeError("Too many files qualified.\n");
    return false;
  }
  return true;
}

/// The name part of a file pattern as `splitDirectory` divides it: the text after the drive and
/// after the last separator.
std::string_view patternName(std::string_view pattern) {
  if (pattern.rfind(':') == 1) pattern.remove_prefix(2);
  size_t separator = pattern.find_last_of("\\/");
  return separator == std::string_view::npos ? pattern : pattern.substr(separator + 1);
}

/// Lists the files that `pattern` names. A pattern that finds no file is reported, with its
/// prefix and name, and the list goes on. False after "Too many files qualified.".
bool addMatchingFiles(const std::string& pattern) {
  std::string prefix = splitDirectory(pattern);
  FileSearch search;
  const FoundFile* match = findFirstMatch(pattern, search);
  if (match == nullptr) {
    std::string shown = shownText(prefix + std::string(patternName(pattern)));
    bool wildcard = pattern.find_first_of("*?") != std::string::npos;
    writeError(wildcard ? "\aNo file matches " + shown + ".\n"
                        : "\aFile " + shown + " not found.\n");
    fileList.patternMissed = true;
    return true;
  }
  for (; match != nullptr; match = findNextMatch(search)) {
    if (!addFile({prefix, match->name, match->hostPath})) return false;
  }
  return true;
}

}  // namespace

const FoundFile* findFirstMatch(std::string_view pattern, FileSearch& search) {
  search.matches = findMatchingFiles(pattern);
  search.next = 0;
  return findNextMatch(search);
}

const FoundFile* findNextMatch(FileSearch& search) {
  if (search.next >= search.matches.size()) return nullptr;
  return &search.matches[search.next++];
}

std::string splitDirectory(std::string_view pattern) {
  char drive;
  std::string_view rest;
  size_t colon = pattern.rfind(':');
  if (colon == 1) {
    drive = upperAscii(pattern[0]);
    rest = pattern.substr(2);
  } else {
    drive = static_cast<char>('A' + currentDrive());
    rest = pattern;
  }

  std::string directory;
  size_t separator = rest.find_last_of("\\/");
  if (separator != std::string_view::npos) {
    directory.assign(rest.substr(0, separator + 1));
  } else {
    std::string current;
    int error = 0;
    directory = "\\";
    if (currentDirectory(drive - 'A' + 1, current, error)) {
      directory += current;
    } else {
      writeError(std::string("getcurdir: ") + std::strerror(error) + "\n");
    }
  }
  if (directory.back() != '\\' && directory.back() != '/') directory += '\\';

  std::string prefix;
  prefix += drive;
  prefix += ':';
  for (char c : directory) prefix += c == '/' ? '\\' : upperAscii(c);
  return prefix;
}

LoadOutcome loadConfiguration(const std::vector<std::string>& arguments,
                              std::unique_ptr<DocumentWriter>& output) {
  // The help and the version need nothing of the settings, so that no flag (nor a fault in a
  // defaults file or KAV_DEF) can stand in their way or add a message to them.
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--help") {
      printHelp();
      return LoadOutcome::kDone;
    }
    if (arguments[i] == "--version") {
      printBanner(ConsoleStream::kStandardOutput);
      return LoadOutcome::kDone;
    }
  }

  setDefaults();
  if (!applyDefaultsFiles()) return LoadOutcome::kFailed;
  if (!applyMatchingEnvironment("KAV_DEF")) return LoadOutcome::kFailed;

  if (arguments.size() == 1) {
    printUsage();
    return LoadOutcome::kDone;
  }

  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (printSettings.titlePending || (argument.size() > 1 && argument[0] == '-')) {
      if (!applyFlagString(argument)) return LoadOutcome::kFailed;
    } else if (argument == "-") {
      if (!addFile({"", "(standard input)", "", true})) return LoadOutcome::kFailed;
    } else if (!addMatchingFiles(argument)) {
      return LoadOutcome::kFailed;
    }
  }

  bool roomForImages = finishSettings();
  if (printSettings.showSummary) printSummary();
  if (fileList.fileCount() == 0) {
    writeError("No files found.\n");
    return LoadOutcome::kFailed;
  }
  if (!roomForImages) {
    writeError("Margins leave no room for page images.\n");
    return LoadOutcome::kFailed;
  }
  if (printSettings.toStandardOutput) {
    output = openStandardOutput();
    return LoadOutcome::kReady;
  }
  // A name left empty (-D"") names nothing that could be opened.
  if (!printSettings.outputName.empty()) output = openOutput(printSettings.outputName, printJob());
  if (!output) {
    writeError("Output " + shownText(printSettings.outputName) +
               " could not be opened for writing.\n");
    return LoadOutcome::kFailed;
  }
  return LoadOutcome::kReady;
}

}  // namespace kav
