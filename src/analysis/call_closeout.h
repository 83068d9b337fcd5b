// The close-out of a call: its values folded into the user table and the
// run totals, with the progress panel painted on the console.
#ifndef TALWIK_ANALYSIS_CALL_CLOSEOUT_H_
#define TALWIK_ANALYSIS_CALL_CLOSEOUT_H_

#include "analysis/tally_store.h"
#include "textio/console.h"

namespace talwik {

// Paints the upper panel rows (before the call is counted), folds the call
// into the caller's UserTable slot (found or added by exact name) and the
// run totals, clears the five per-call counters and paints the lower rows.
// Does not count the call in callsProcessed; the recognizer does that after.
void closeOutCall(TallyStore& store, Console& console);

// The panel rows 3 to 5, and rows 8 and 10.
void paintUpperPanel(const TallyStore& store, Console& console);
void paintLowerPanel(const TallyStore& store, Console& console);

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_CALL_CLOSEOUT_H_
