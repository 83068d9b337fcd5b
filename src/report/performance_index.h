// The performance index: in how many of seven measures a user did more
// than the average user of the run.
#ifndef TALWIK_REPORT_PERFORMANCE_INDEX_H_
#define TALWIK_REPORT_PERFORMANCE_INDEX_H_

#include "analysis/tally_store.h"

namespace talwik {

// Writes UserTable.index (0..7) for slots 1 to userCount. With no users
// there is nothing to compare and every average is 0.
void assignPerformanceIndices(TallyStore& store);

}  // namespace talwik

#endif  // TALWIK_REPORT_PERFORMANCE_INDEX_H_
