// Download names: cut from a download record and counted by name.
#ifndef TALWIK_ANALYSIS_DOWNLOAD_TABLE_H_
#define TALWIK_ANALYSIS_DOWNLOAD_TABLE_H_

#include "analysis/tally_store.h"

namespace talwik {

// Cuts the download name of store.logLine (as cutDownloadName does) into
// store.downloadName and counts it in the download table.
void recordDownload(TallyStore& store);
// store.downloadName = the part after the last blank of the part after the
// last backslash of characters 11 to n - 12 of store.logLine.
void cutDownloadName(TallyStore& store);

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_DOWNLOAD_TABLE_H_
