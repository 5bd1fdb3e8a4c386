#include "app/out_of_memory.h"

#include <cstdlib>
#include <exception>
#include <new>

#include "platform/interruption.h"

namespace kav {
namespace {

// Set once, before any thread of the program's own is started.
std::string_view endMessage = kOutOfMemoryMessage;
int endStatus = 1;
std::terminate_handler previousTerminate = nullptr;

[[noreturn]] void outOfMemory() {
  endProcessNow(endMessage, endStatus);
}

// An exception that nothing catches, on any thread, ends the process here. Memory that could
// not be had is thrown without the new handler in a few places (an array whose size overflows,
// a library's own checks): it ends the run as any other memory that cannot be had.
[[noreturn]] void uncaughtException() {
  if (std::exception_ptr exception = std::current_exception()) {
    try {
      std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
      outOfMemory();
    } catch (...) {
    }
  }
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

}  // namespace

void endProcessOutOfMemory() { outOfMemory(); }

void endProcessWhenOutOfMemory(std::string_view message, int status) {
  endMessage = message;
  endStatus = status;
  std::set_new_handler(outOfMemory);
  std::terminate_handler previous = std::set_terminate(uncaughtException);
  if (previous != uncaughtException) previousTerminate = previous;
}

}  // namespace kav
