#include "base/left_for_exit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace talwik {
namespace {

// An object whose destruction shows.
struct Counted {
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() { ++*destroyed_; }
  int* destroyed_;
  std::vector<int> payload = std::vector<int>(1000, 7);
};

// The places are few and last the whole process: once they are taken, an
// object handed over is destroyed as usual. Under LeakSanitizer the kept
// ones must not be reported at exit (the asan test run checks that).
TEST(LeftForExitTest, KeepsAFewObjectsAndDestroysTheRest) {
  int destroyed = 0;
  int handed = 0;
  while (destroyed == 0 && handed < 100) {
    leaveForExit(std::make_unique<Counted>(&destroyed));
    ++handed;
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_GT(handed, 1);
  EXPECT_LE(handed, 9);
  leaveForExit(std::unique_ptr<Counted>());  // nothing to keep
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace talwik
