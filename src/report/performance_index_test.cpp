#include "report/performance_index.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace talwik {
namespace {

// The seven user cells and run totals, in the order of the measures.
using Cells = std::array<float, 7>;

std::vector<float> UserTable::*const kCells[7] = {
    &UserTable::calls,     &UserTable::hours,     &UserTable::messages, &UserTable::uploads,
    &UserTable::downloads, &UserTable::bulletins, &UserTable::doors,
};
float TallyStore::*const kTotals[7] = {
    &TallyStore::callsProcessed, &TallyStore::totalHours,     &TallyStore::totalMessages,
    &TallyStore::totalUploads,   &TallyStore::totalDownloads, &TallyStore::totalBulletins,
    &TallyStore::totalDoors,
};

// Adds the users with their cells, and run totals that are the sums of the
// cells (in double, stored as float, as the close-out keeps them).
TallyStore storeWith(const std::vector<Cells>& users) {
  TallyStore store;
  std::array<double, 7> sums{};
  for (std::size_t u = 0; u < users.size(); ++u) {
    const int slot = store.userTable.addUser("USER " + std::to_string(u + 1));
    for (int m = 0; m < 7; ++m) {
      (store.userTable.*kCells[m])[slot] = users[u][m];
      sums[m] += users[u][m];
    }
  }
  for (int m = 0; m < 7; ++m) store.*kTotals[m] = static_cast<float>(sums[m]);
  store.userCount = static_cast<float>(users.size());
  return store;
}

std::vector<float> indices(const TallyStore& store) {
  const std::vector<float>& index = store.userTable.index;
  return std::vector<float>(index.begin() + 1, index.end());
}

TEST(PerformanceIndexTest, OneUserEqualsEveryAverage) {
  TallyStore store = storeWith({{3, 1.5f, 2, 1, 4, 5, 6}});
  assignPerformanceIndices(store);
  EXPECT_EQ(indices(store), (std::vector<float>{0}));
}

TEST(PerformanceIndexTest, CountsTheMeasuresAboveTheAverage) {
  TallyStore store = storeWith({
      {3, 4, 5, 2, 4, 4, 3},  // above in all seven
      {1, 1, 1, 1, 1, 1, 1},  // below in all but uploads, equal there
      {2, 4, 0, 0, 1, 4, 0},  // calls equal to the average, above in hours and bulletins
  });
  assignPerformanceIndices(store);
  EXPECT_EQ(indices(store), (std::vector<float>{7, 0, 2}));
}

// Each measure compares its own total with its own cell: a user above the
// average in exactly one measure scores 1, whichever it is.
TEST(PerformanceIndexTest, EachMeasureScoresOnItsOwn) {
  for (int m = 0; m < 7; ++m) {
    SCOPED_TRACE(m);
    Cells above{}, below{};
    for (int other = 0; other < 7; ++other) {
      above[other] = other == m ? 4 : 1;
      below[other] = other == m ? 0 : 9;
    }
    TallyStore store = storeWith({above, below});
    assignPerformanceIndices(store);
    EXPECT_EQ(indices(store), (std::vector<float>{1, 6}));
  }
}

// One third rounds up when it is stored as a float. A user whose hours are
// that stored value does not beat it, though they lie above the exact
// quotient 1/3.
TEST(PerformanceIndexTest, ComparesWithTheAverageAsStored) {
  const float third = 1.0f / 3.0f;
  ASSERT_GT(static_cast<double>(third), 1.0 / 3.0);
  TallyStore store =
      storeWith({{1, third, 0, 0, 0, 0, 0}, {1, third, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}});
  store.totalHours = 1;
  assignPerformanceIndices(store);
  EXPECT_EQ(indices(store), (std::vector<float>{0, 0, 0}));
}

TEST(PerformanceIndexTest, LeavesSlotsAboveTheUserCountAlone) {
  TallyStore store =
      storeWith({{5, 5, 5, 5, 5, 5, 5}, {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0}});
  store.userCount = 2;
  store.userTable.index[3] = 9;
  assignPerformanceIndices(store);
  EXPECT_EQ(indices(store), (std::vector<float>{7, 0, 9}));
}

TEST(PerformanceIndexTest, NoUsersIsNotAnError) {
  TallyStore store;
  EXPECT_NO_THROW(assignPerformanceIndices(store));
  EXPECT_EQ(store.userTable.index, (std::vector<float>{0}));
}

}  // namespace
}  // namespace talwik
