/*
 * Hands out one arena for each pair of use and thread count from a map under a mutex. Each arena
 * carries an observer that sets the signal mask of workers entering it.
 */
#include "base/kept_arena.h"

#include <oneapi/tbb/task_scheduler_observer.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "base/helper_thread_signals.h"

namespace talwik {

namespace {

class WorkersLeaveSignalsToTheMainThread final : public tbb::task_scheduler_observer {
 public:
  explicit WorkersLeaveSignalsToTheMainThread(tbb::task_arena& arena)
      : tbb::task_scheduler_observer(arena) {
    observe(true);
  }

  void on_scheduler_entry(bool isWorker) override {
    // The thread that calls into the arena enters it too, as no worker, and must keep its signals.
    if (isWorker) leaveEndingSignalsToTheMainThread();
  }
};

// The arena is declared first because the observer is bound to it during construction.
struct KeptArena {
  explicit KeptArena(int threads) : arena(threads), workersLeaveSignals(arena) {}
  tbb::task_arena arena;
  WorkersLeaveSignalsToTheMainThread workersLeaveSignals;
};

}  // namespace

tbb::task_arena& keptArena(ArenaUse use, int threads) {
  static std::mutex guard;
  // Held by pointer, so a returned reference stays valid as the map grows.
  static auto* const arenas = new std::map<std::pair<ArenaUse, int>, std::unique_ptr<KeptArena>>();
  const std::lock_guard lock(guard);
  std::unique_ptr<KeptArena>& kept = (*arenas)[{use, threads}];
  if (!kept) kept = std::make_unique<KeptArena>(threads);
  return kept->arena;
}

}  // namespace talwik
