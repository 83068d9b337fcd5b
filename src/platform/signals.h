// The process's signal dispositions, and the clean-ups that must run when a
// signal ends the process.
#ifndef TALWIK_PLATFORM_SIGNALS_H_
#define TALWIK_PLATFORM_SIGNALS_H_

#include <signal.h>

namespace talwik {

// A report written to a closed pipe, or past the file-size limit, is a
// failed write that the run reports, not a reason to die silently: SIGPIPE
// and SIGXFSZ are ignored, so the write fails with EPIPE or EFBIG instead.
void ignoreOutputSignals();

// While an object of this class lives, `cleanUp(context)` runs when the
// process is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT, or by a crash
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT). All live clean-ups run, in one
// handler; then the signal is raised again with its default action, so the
// process still ends by it (the shell sees 130 for Ctrl-C, a crash still
// dumps core). A signal that was ignored when the first clean-up was
// registered (nohup, a background job) stays ignored. The handlers are
// installed while at least one clean-up lives, and the earlier actions are
// put back when the last one ends.
//
// `cleanUp` runs inside a signal handler: it may only call
// async-signal-safe functions (unlink, write, tcsetattr, ...) and read
// what `context` points to, which must stay unchanged while registered.
// At most kMaxCleanUps live at once; more is a programming error.
// Objects are created and destroyed on the main thread only.
class SignalCleanUp {
 public:
  using Function = void (*)(void* context);
  static constexpr int kMaxCleanUps = 8;

  SignalCleanUp(Function cleanUp, void* context);
  ~SignalCleanUp();
  SignalCleanUp(const SignalCleanUp&) = delete;
  SignalCleanUp& operator=(const SignalCleanUp&) = delete;

 private:
  int slot_;
};

// Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT back while it lives; one that
// arrives meanwhile is delivered when it dies. For the few statements
// between making something that a clean-up must undo and registering that
// clean-up.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace talwik

#endif  // TALWIK_PLATFORM_SIGNALS_H_
