// KAV prints plain text files as one PostScript document.

#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/job.h"
#include "platform/console.h"
#include "platform/interruption.h"
#include "platform/process.h"

namespace {

std::thread::id mainThread;

void outOfMemory() {
  kav::writeError("Out of memory.\n");
  // On a thread that formats or writes the document, the process ends at once: the ending of
  // static objects, which stops those threads, belongs to the main thread alone. An unfinished
  // document is never put in place either way.
  if (std::this_thread::get_id() != mainThread) std::_Exit(1);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  mainThread = std::this_thread::get_id();
  kav::prepareStandardStreams();
  std::set_new_handler(outOfMemory);
  kav::ignoreWriteSignals();
  return kav::runJob(kav::commandArguments(argc, argv), kav::environmentEntries());
}
