// KAV prints plain text files as one PostScript document.

#include <string>
#include <vector>

#include "app/job.h"
#include "app/out_of_memory.h"
#include "platform/interruption.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  kav::prepareStandardStreams();
  // On any thread: the message, the clean-ups of an interrupted run, status 1, and nothing
  // else (no destructor runs and no lock is taken), so that no thread can keep the run from
  // ending. An unfinished document is never put in place.
  kav::endProcessWhenOutOfMemory(kav::kOutOfMemoryMessage, 1);
  kav::ignoreWriteSignals();
  return kav::runJob(kav::commandArguments(argc, argv), kav::environmentEntries());
}
