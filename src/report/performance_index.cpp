#include "report/performance_index.h"

#include <algorithm>
#include <array>
#include <vector>

namespace talwik {

namespace {

// The seven measures, in the order they are compared: a run total, its
// average and the user's cell that is set against that average.
struct Measure {
  float TallyStore::*total;
  float Averages::*average;
  std::vector<float> UserTable::*cell;
};

constexpr std::array<Measure, 7> kMeasures = {{
    {&TallyStore::callsProcessed, &Averages::calls, &UserTable::calls},
    {&TallyStore::totalHours, &Averages::hours, &UserTable::hours},
    {&TallyStore::totalMessages, &Averages::messages, &UserTable::messages},
    {&TallyStore::totalUploads, &Averages::uploads, &UserTable::uploads},
    {&TallyStore::totalDownloads, &Averages::downloads, &UserTable::downloads},
    {&TallyStore::totalBulletins, &Averages::bulletins, &UserTable::bulletins},
    {&TallyStore::totalDoors, &Averages::doors, &UserTable::doors},
}};

}  // namespace

Averages computeAverages(const TallyStore& store) {
  // Each average is stored as a float before it is compared, so a user
  // whose cell equals the stored average does not beat it even when the
  // exact quotient lies a little above. A log in which no call was closed
  // out has no users and every average 0.
  const double users = store.userCount;
  Averages averages;
  for (const Measure& measure : kMeasures) {
    const double total = store.*measure.total;
    averages.*measure.average = users > 0 ? static_cast<float>(total / users) : 0.0f;
  }
  return averages;
}

void assignPerformanceIndices(TallyStore& store) {
  const Averages averages = computeAverages(store);

  UserTable& table = store.userTable;
  const int bound = std::min(static_cast<int>(store.userCount), table.size() - 1);
  for (int slot = 1; slot <= bound; ++slot) {
    int index = 0;
    for (const Measure& measure : kMeasures) {
      if ((table.*measure.cell)[slot] > averages.*measure.average) ++index;
    }
    table.index[slot] = static_cast<float>(index);
  }
}

}  // namespace talwik
