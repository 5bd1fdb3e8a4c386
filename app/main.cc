// KAV prints plain text files as one PostScript document.

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/job.h"
#include "platform/console.h"
#include "platform/interruption.h"
#include "platform/process.h"

namespace {

void outOfMemory() {
  kav::writeError("Out of memory.\n");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  kav::prepareStandardStreams();
  std::set_new_handler(outOfMemory);
  kav::ignoreWriteSignals();
  return kav::runJob(kav::commandArguments(argc, argv), kav::environmentEntries());
}
