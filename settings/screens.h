// The three fixed screens of console text: the banner, the usage screen and the option summary.
#pragma once

#include "settings/console.h"

namespace kav {

/// The program's version, as the banner shows it.
inline constexpr const char* kVersion = "1.4";

/// The 72 lines of the usage screen, in order.
extern const char* const usageLines[72];

/// The banner line, with the compiler that built KAV: what `printBanner` writes, exposed for
/// tests.
std::string bannerText();

/// Writes the banner line to `stream`.
void printBanner(ConsoleStream stream);

/// Writes the usage screen to the standard output, pausing before lines 22, 46 and 70 when the
/// standard output is a terminal. Returns false when Escape at a pause cut it short.
bool printUsage();

/// The lines that `--help` adds after the usage screen: one for each flag beyond it.
inline constexpr int kExtensionLineCount = 12;
extern const char* const extensionLines[kExtensionLineCount];

/// The text of `--help`: the banner, the usage lines (two of them told as KAV now runs: the
/// width that the page length gives, the defaults files before KAV_DEF), the extension lines and
/// where the defaults files are.
std::string helpText();

/// Writes `helpText` to the standard output.
void printHelp();

/// Writes the 22 lines of the option summary to the standard output, or to the standard error
/// stream when the document goes to the standard output, so that the document stands there
/// alone.
void printSummary();

}  // namespace kav
