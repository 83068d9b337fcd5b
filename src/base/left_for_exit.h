// Memory a process has no more use for just before it ends. Freeing the
// tables of a million users block by block takes longer than writing their
// report; the process's end gives all of it back at once. What is handed
// here stays reachable from static storage, so LeakSanitizer, which counts
// only blocks nothing points at, does not call it leaked.
#ifndef TALWIK_BASE_LEFT_FOR_EXIT_H_
#define TALWIK_BASE_LEFT_FOR_EXIT_H_

#include <memory>

namespace talwik {

// Keeps `block` until the process ends, never to be freed; false (and
// nothing kept) once the few places for such blocks are taken.
// REQUIRES: called from one thread at a time.
bool keepUntilExit(const void* block);

// Leaves `object` to the process's end without running its destructor, or
// destroys it as usual when no place is left. Only for an object whose
// destructor does nothing but free memory, handed over once every output
// is complete: for a process that ends right after.
template <typename T>
void leaveForExit(std::unique_ptr<T> object) {
  if (object != nullptr && keepUntilExit(object.get())) static_cast<void>(object.release());
}

}  // namespace talwik

#endif  // TALWIK_BASE_LEFT_FOR_EXIT_H_
