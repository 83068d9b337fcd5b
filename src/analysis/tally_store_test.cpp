#include "analysis/tally_store.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "textio/run_error.h"

namespace talwik {
namespace {

TEST(TallyStoreTest, ProblemsAreListedAndCountedOncePerRecord) {
  TallyStore store;
  store.recordNumber = 4;
  store.noteFieldProblem("first");
  store.noteFieldProblem("second");
  for (int record = 5; record < 40; ++record) {
    store.recordNumber = record;
    store.noteFieldProblem("problem " + std::to_string(record));
    store.noteFieldProblem("again");
  }
  ASSERT_EQ(store.fieldProblems.size(), TallyStore::kMaxListedProblems);
  EXPECT_EQ(store.fieldProblemCount, 36);
  EXPECT_EQ(store.fieldProblems[0].recordNumber, 4);
  EXPECT_EQ(store.fieldProblems[0].what, "first; second");
  EXPECT_EQ(store.fieldProblems[19].recordNumber, 23);
  EXPECT_EQ(store.fieldProblems[19].what, "problem 23; again");
}

TEST(TallyStoreTest, AddToRoundsTheDoubleSumAndRefusesInfinity) {
  float counter = 16777216;  // 2^24: the next float is 2 further
  addTo(counter, 1);
  EXPECT_EQ(counter, 16777216);
  addTo(counter, 3);
  EXPECT_EQ(counter, 16777220);
  float large = std::numeric_limits<float>::max();
  EXPECT_THROW(addTo(large, 1e38), RunError);
  EXPECT_EQ(large, std::numeric_limits<float>::max());
}

}  // namespace
}  // namespace talwik
