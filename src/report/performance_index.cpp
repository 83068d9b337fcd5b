#include "report/performance_index.h"

#include <algorithm>
#include <array>
#include <vector>

namespace talwik {

namespace {

// The seven measures, in the order they are compared: a run total and the
// user's cell that is set against the average of that total.
struct Measure {
  float TallyStore::*total;
  std::vector<float> UserTable::*cell;
};

constexpr std::array<Measure, 7> kMeasures = {{
    {&TallyStore::callsProcessed, &UserTable::calls},
    {&TallyStore::totalHours, &UserTable::hours},
    {&TallyStore::totalMessages, &UserTable::messages},
    {&TallyStore::totalUploads, &UserTable::uploads},
    {&TallyStore::totalDownloads, &UserTable::downloads},
    {&TallyStore::totalBulletins, &UserTable::bulletins},
    {&TallyStore::totalDoors, &UserTable::doors},
}};

}  // namespace

void assignPerformanceIndices(TallyStore& store) {
  const double users = store.userCount;

  // Each average is stored as a float before it is compared, so a user
  // whose cell equals the stored average does not beat it even when the
  // exact quotient lies a little above. A log in which no call was closed
  // out has no users and every average 0.
  std::array<float, kMeasures.size()> averages{};
  for (std::size_t m = 0; m < kMeasures.size(); ++m) {
    const double total = store.*kMeasures[m].total;
    averages[m] = users > 0 ? static_cast<float>(total / users) : 0.0f;
  }

  UserTable& table = store.userTable;
  const int bound = std::min(static_cast<int>(store.userCount), table.size() - 1);
  for (int slot = 1; slot <= bound; ++slot) {
    int index = 0;
    for (std::size_t m = 0; m < kMeasures.size(); ++m) {
      if ((table.*kMeasures[m].cell)[slot] > averages[m]) ++index;
    }
    table.index[slot] = static_cast<float>(index);
  }
}

}  // namespace talwik
