#include "base/left_for_exit.h"

#include <cstddef>

namespace talwik {

namespace {

// Plain pointers in static storage: nothing destroys them at exit, and
// LeakSanitizer scans them for pointers to live blocks.
constexpr std::size_t kPlaces = 8;
const void* keptBlocks[kPlaces] = {};
std::size_t keptCount = 0;

}  // namespace

bool keepUntilExit(const void* block) {
  if (keptCount == kPlaces) return false;
  keptBlocks[keptCount++] = block;
  return true;
}

}  // namespace talwik
