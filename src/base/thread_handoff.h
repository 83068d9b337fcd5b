// Hand-offs between threads that a race detector cannot see for itself.
//
// oneTBB orders the filters of its pipeline inside its own library, which
// ThreadSanitizer does not instrument: a chunk the cutting filter fills on
// one thread and a worker reads on another, or the folding filter run on
// one thread for one chunk and on another for the next, would be reported
// as races although the pipeline orders them. The scan states each hand-off
// it relies on, so that what the detector reports is a real race. In other
// builds these compile to nothing.
#ifndef TALWIK_BASE_THREAD_HANDOFF_H_
#define TALWIK_BASE_THREAD_HANDOFF_H_

#if defined(__SANITIZE_THREAD__)
#define TALWIK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TALWIK_THREAD_SANITIZER 1
#endif
#endif

#ifdef TALWIK_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace talwik {

// What this thread did before handOver(token) happens before what any
// thread does after a later takeOver(token).
inline void handOver([[maybe_unused]] const void* token) {
#ifdef TALWIK_THREAD_SANITIZER
  __tsan_release(const_cast<void*>(token));
#endif
}
inline void takeOver([[maybe_unused]] const void* token) {
#ifdef TALWIK_THREAD_SANITIZER
  __tsan_acquire(const_cast<void*>(token));
#endif
}

}  // namespace talwik

#endif  // TALWIK_BASE_THREAD_HANDOFF_H_
