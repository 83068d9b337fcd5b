// The arenas of the thread pool that the run's parallel stages work in.
#ifndef TALWIK_BASE_KEPT_ARENA_H_
#define TALWIK_BASE_KEPT_ARENA_H_

#include <oneapi/tbb/task_arena.h>

namespace talwik {

// What an arena is for.
enum class ArenaUse { kScan, kRoster };

// The arena of `threads` threads for `use`, made at its first use and kept
// for the rest of the process (a run uses each once; the tests, on a few
// thread counts, many times): the pool keeps its own record of an arena's
// observer until a worker that saw it enters an arena again, so arenas
// made and dropped at each use would leave those records behind. The
// pool's threads live on, idle, while the main thread puts the outputs in
// place with the signals that end the run held back: each worker leaves
// those signals to the main thread as it first joins the arena.
tbb::task_arena& keptArena(ArenaUse use, int threads);

}  // namespace talwik

#endif  // TALWIK_BASE_KEPT_ARENA_H_
