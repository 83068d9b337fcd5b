// The process's signal dispositions, and the clean-ups that must run when a
// signal ends the process.
#ifndef TALWIK_PLATFORM_SIGNALS_H_
#define TALWIK_PLATFORM_SIGNALS_H_

#include <signal.h>

namespace talwik {

// A write to a pipe whose reader has gone (`talwik /I log /O - | head -1`)
// ends the run quietly, as it ends any Unix tool: SIGPIPE gets its default
// action and is let through whatever the parent left, and while clean-ups
// live it runs them first like every other ending signal, so the outputs
// not yet in place are abandoned. A write past the file-size limit is a
// failed write that the run reports (run error 61, as a full disk):
// SIGXFSZ is ignored, so the write fails with EFBIG instead.
void setOutputSignalActions();

// A CPU-time limit whose soft and hard values are one (`ulimit -t N` sets
// both) ends the process by SIGKILL, which no clean-up survives: the soft
// limit is put one second below the hard one, so that SIGXCPU comes first
// and the run ends by it, cleaned up. A limit below 2 seconds, or one with
// room already, is left as it is.
void leaveRoomBelowTheCpuLimit();

// While an object of this class lives, `cleanUp(context)` runs when a
// signal ends the process: every signal whose default action ends it and
// that can be caught (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE, SIGIO, SIGPWR, SIGSTKFLT,
// the real-time signals, and the crashes SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS and SIGABRT); SIGXFSZ is ignored instead (see above), and
// SIGKILL cannot be caught. All live clean-ups run, in one handler; then
// the signal is raised again with its default action, so the process still
// ends by it (the shell sees 130 for Ctrl-C, a crash still dumps core). A
// signal that was ignored when the first clean-up was registered (nohup, a
// background job) stays ignored. The handlers are installed while at least
// one clean-up lives, and the earlier actions are put back when the last
// one ends.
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

// Holds back every ending signal that comes from outside (all the above
// but the crashes, which the faulting instruction raises) while it lives;
// one that arrives meanwhile is delivered when it dies. For the few
// statements between making something that a clean-up must undo and
// registering that clean-up, and for work that must not be cut in two.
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
