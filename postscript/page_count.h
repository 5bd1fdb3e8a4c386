// The page images of a file, counted before it prints, for the headers' "Page n of m".
#pragma once

#include "postscript/text_lines.h"
#include "settings/print_settings.h"

namespace kav {

/// The page images that printing the file of `entry` makes with the settings of the run. The
/// file is printed once as it will be (the same line layout: long lines, form feeds, -C, -N and
/// -CW), into a writer that discards the text, and the state of the print is then put back as
/// it was; the standard input, a FIFO or a device is first held in a temporary file so that it
/// can be read again (`TextInput::holdStandardInput`, `holdInput`). 0 when the file cannot be
/// read twice or opened. Printed as `environment` says.
int countPageImages(const FileEntry& entry, const PrintEnvironment& environment);

}  // namespace kav
