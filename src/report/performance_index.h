// The performance index: in how many of seven measures a user did more
// than the average user of the run.
#ifndef TALWIK_REPORT_PERFORMANCE_INDEX_H_
#define TALWIK_REPORT_PERFORMANCE_INDEX_H_

#include <array>

#include "analysis/tally_store.h"

namespace talwik {

// The seven averages the index compares with, each a run total divided by
// userCount and stored as a float: calls, hours, messages, uploads,
// downloads, bulletins, doors. All 0 when there are no users.
struct Averages {
  float calls = 0;
  float hours = 0;
  float messages = 0;
  float uploads = 0;
  float downloads = 0;
  float bulletins = 0;
  float doors = 0;
};
Averages computeAverages(const TallyStore& store);

// Writes UserTable.index (0..7) for slots 1 to userCount. With no users
// there is nothing to compare and every average is 0.
void assignPerformanceIndices(TallyStore& store);

}  // namespace talwik

#endif  // TALWIK_REPORT_PERFORMANCE_INDEX_H_
