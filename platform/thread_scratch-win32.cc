// Scratch objects of the thread on Windows: slots of the thread library, whose destructors run
// as each of its threads ends, on the value alone.
#include <pthread.h>

#include <new>

#include "platform/thread_scratch.h"

namespace kav::thread_scratch {

Slot newSlot(void (*destroy)(void*)) {
  pthread_key_t key;
  if (pthread_key_create(&key, destroy) != 0) throw std::bad_alloc();
  return static_cast<Slot>(key);
}

void* value(Slot slot) {
  return pthread_getspecific(static_cast<pthread_key_t>(slot));
}

void setValue(Slot slot, void* value) {
  if (pthread_setspecific(static_cast<pthread_key_t>(slot), value) != 0) throw std::bad_alloc();
}

}  // namespace kav::thread_scratch
