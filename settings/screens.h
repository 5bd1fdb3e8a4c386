// The three fixed screens of console text: the banner, the usage screen and the option summary.
#pragma once

#include "platform/console.h"

namespace kav {

/// The 72 lines of the usage screen, in order.
extern const char* const usageLines[72];

/// The banner line, with the compiler that built KAV.
std::string bannerText();

/// Writes the banner line to `stream`.
void printBanner(ConsoleStream stream);

/// Writes the usage screen to the standard output, pausing before lines 22, 46 and 70 when the
/// standard output is a terminal. Ends the process with status 0 when Escape is pressed.
void printUsage();

/// Writes the 22 lines of the option summary to the standard output.
void printSummary();

}  // namespace kav
