/*
 * Builds a full signal set less eight exceptions and adds it to the calling thread's mask, leaving
 * earlier blocks standing.
 */
#include "base/helper_thread_signals.h"

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace talwik {

void leaveEndingSignalsToTheMainThread() {
  sigset_t signals;
  sigfillset(&signals);
  for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGPIPE})
    sigdelset(&signals, own);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace talwik
