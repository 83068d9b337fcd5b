// Download names: cut from a download record and counted by name.
#ifndef TALWIK_ANALYSIS_DOWNLOAD_TABLE_H_
#define TALWIK_ANALYSIS_DOWNLOAD_TABLE_H_

#include "analysis/tally_store.h"

namespace talwik {

// The download record in store.logLine: store.downloadName = the part after
// the last blank of the part after the last backslash of characters 11 to
// n - 12 of the record (empty, and noted as a field problem, when the record
// is shorter than 22 characters), then counted in the download table.
void recordDownload(TallyStore& store);

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_DOWNLOAD_TABLE_H_
