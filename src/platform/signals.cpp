#include "platform/signals.h"

#include <signal.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace talwik {

namespace {

// The signals that end the process and after which a clean-up must run.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                   SIGBUS, SIGFPE,  SIGILL, SIGABRT};
constexpr std::size_t kSignalCount = std::size(kHandledSignals);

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
struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount] = {};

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
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction current;
    if (sigaction(kHandledSignals[i], nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onEndingSignal;
    // One signal's clean-ups are not interrupted by another's.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    gInstalled[i] = sigaction(kHandledSignals[i], &action, &gPrevious[i]) == 0;
  }
}

void removeHandlers() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (!gInstalled[i]) continue;
    sigaction(kHandledSignals[i], &gPrevious[i], nullptr);
    gInstalled[i] = false;
  }
}

}  // namespace

void ignoreOutputSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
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
  sigset_t held;
  sigemptyset(&held);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signalNumber);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace talwik
