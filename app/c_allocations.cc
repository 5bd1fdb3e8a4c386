// The C allocations of the static program, the libraries linked into it included (fontconfig
// and what it uses), as the linker wraps them (`--wrap`): one that cannot be had ends the run
// as an operator new that fails does, rather than hand a null pointer to code that may not
// survive it.
#include <cstddef>

#include "app/out_of_memory.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

void* __wrap_malloc(size_t size) {
  void* block = __real_malloc(size);
  if (block == nullptr && size != 0) kav::endProcessOutOfMemory();
  return block;
}

void* __wrap_calloc(size_t count, size_t size) {
  void* block = __real_calloc(count, size);
  if (block == nullptr && count != 0 && size != 0) kav::endProcessOutOfMemory();
  return block;
}

void* __wrap_realloc(void* block, size_t size) {
  void* moved = __real_realloc(block, size);
  if (moved == nullptr && size != 0) kav::endProcessOutOfMemory();
  return moved;
}
}
