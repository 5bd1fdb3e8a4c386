// Scratch objects of the thread: each thread that asks for one gets its own, made on first use
// and destroyed when the thread ends.
//
//   auto& pieces = threadScratch<std::vector<int>>([] {});
//
// The lambda tells the call sites apart: each has a type of its own, so each site has its own
// object even where two sites ask for the same type.
#pragma once

#include <memory>

namespace kav {

#if defined(_WIN32)
// MinGW's thread_local objects are emulated: their storage is freed by one callback at the
// end of the thread and their destructors run from another, in no fixed order, so that a
// destructor could run on storage already freed. On Windows an object therefore lives on the
// heap behind a slot of the thread library, whose callback destroys it as the thread ends.
namespace thread_scratch {
using Slot = unsigned;
/// A new slot whose `destroy` is called with each thread's value as that thread ends. Throws
/// std::bad_alloc when the thread library has no slot left.
Slot newSlot(void (*destroy)(void*));
void* value(Slot slot);
/// Throws std::bad_alloc when the value cannot be kept.
void setValue(Slot slot, void* value);
}  // namespace thread_scratch

template <class T, class Site>
T& threadScratch(Site) {
  static const thread_scratch::Slot slot =
      thread_scratch::newSlot([](void* object) { delete static_cast<T*>(object); });
  if (void* object = thread_scratch::value(slot)) return *static_cast<T*>(object);
  auto made = std::make_unique<T>();
  thread_scratch::setValue(slot, made.get());
  return *made.release();
}
#else
template <class T, class Site>
T& threadScratch(Site) {
  thread_local T object;
  return object;
}
#endif

}  // namespace kav
