// Which thread takes the signals that end the run.
#ifndef TALWIK_BASE_HELPER_THREAD_SIGNALS_H_
#define TALWIK_BASE_HELPER_THREAD_SIGNALS_H_

namespace talwik {

// Called on a thread the run starts besides the main one (the inflating
// thread, the scan's workers): from then on a signal that ends the run is
// never delivered to it, so the main thread takes every one, and while the
// main thread holds them back (as it does while outputs are put in place)
// they wait, rather than running the clean-up on another thread in the
// middle of a rename. What the thread raises itself is left to it: the
// faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT) and
// SIGPIPE, which a write of its own to a pipe with no reader raises, so
// that it still ends the run quietly.
void leaveEndingSignalsToTheMainThread();

}  // namespace talwik

#endif  // TALWIK_BASE_HELPER_THREAD_SIGNALS_H_
