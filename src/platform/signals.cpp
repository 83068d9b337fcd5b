#include "platform/signals.h"

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace talwik {

namespace {

// The signals whose default action ends the process, apart from the
// real-time ones (all of which end it) and SIGXFSZ (ignored, see
// setOutputSignalActions). SIGKILL and SIGSTOP cannot be caught; the rest
// (SIGCHLD, SIGCONT, SIGURG, SIGWINCH, the stop signals) never end it.
constexpr int kClassicEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGPROF, SIGVTALRM, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Raised by the instruction that runs into them (or by abort), so holding
// them back would not stop them, and they are never held.
constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// Every signal that ends the process and can be caught, each once.
sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kClassicEndingSignals) sigaddset(&set, signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    sigaddset(&set, signalNumber);
  return set;
}

// A slot is live while its function is set. The handler reads the slots
// while the main thread may be between two statements of a registration,
// so each slot is written context first, function last (and cleared
// function first); lock-free atomics are safe to read in a handler.
struct Slot {
  std::atomic<SignalCleanUp::Function> function{nullptr};
  std::atomic<void*> context{nullptr};
};
static_assert(std::atomic<SignalCleanUp::Function>::is_always_lock_free);
static_assert(std::atomic<void*>::is_always_lock_free);

Slot gSlots[SignalCleanUp::kMaxCleanUps];
int gLiveCount = 0;  // main thread only
struct sigaction gPrevious[NSIG];
bool gInstalled[NSIG] = {};

extern "C" void onEndingSignal(int signalNumber) {
  const int savedErrno = errno;
  for (int i = 0; i < SignalCleanUp::kMaxCleanUps; ++i) {
    const SignalCleanUp::Function function = gSlots[i].function.load();
    if (function != nullptr) function(gSlots[i].context.load());
  }
  // SA_RESETHAND has put the default action back; raise the signal again
  // and let it through, so the process ends by it as if never caught.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  errno = savedErrno;
}

void installHandlers() {
  const sigset_t ending = endingSignals();
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (sigismember(&ending, signalNumber) != 1) continue;
    struct sigaction current;
    if (sigaction(signalNumber, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onEndingSignal;
    // One signal's clean-ups are not interrupted by another's.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    gInstalled[signalNumber] = sigaction(signalNumber, &action, &gPrevious[signalNumber]) == 0;
  }
}

void removeHandlers() {
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (!gInstalled[signalNumber]) continue;
    sigaction(signalNumber, &gPrevious[signalNumber], nullptr);
    gInstalled[signalNumber] = false;
  }
}

}  // namespace

void setOutputSignalActions() {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}

void leaveRoomBelowTheCpuLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_CPU, &limit) != 0) return;
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_cur != limit.rlim_max || limit.rlim_max < 2)
    return;
  limit.rlim_cur = limit.rlim_max - 1;
  setrlimit(RLIMIT_CPU, &limit);
}

SignalCleanUp::SignalCleanUp(Function cleanUp, void* context) : slot_(-1) {
  for (int i = 0; i < kMaxCleanUps; ++i) {
    if (gSlots[i].function.load() != nullptr) continue;
    gSlots[i].context.store(context);
    gSlots[i].function.store(cleanUp);
    slot_ = i;
    break;
  }
  assert(slot_ >= 0 && "more than kMaxCleanUps signal clean-ups at once");
  if (slot_ >= 0 && gLiveCount++ == 0) installHandlers();
}

SignalCleanUp::~SignalCleanUp() {
  if (slot_ < 0) return;
  gSlots[slot_].function.store(nullptr);
  gSlots[slot_].context.store(nullptr);
  if (--gLiveCount == 0) removeHandlers();
}

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t held = endingSignals();
  for (int fault : kFaultSignals) sigdelset(&held, fault);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace talwik
