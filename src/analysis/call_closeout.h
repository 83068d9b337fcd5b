// The close-out of a call: its values folded into the user table and the
// run totals when the callers log shows that the call has ended. A step of
// the fold (tally_fold.h), which alone calls it during a scan.
#ifndef TALWIK_ANALYSIS_CALL_CLOSEOUT_H_
#define TALWIK_ANALYSIS_CALL_CLOSEOUT_H_

#include "analysis/tally_store.h"

namespace talwik {

// The length of the call in minutes, from its logon and logoff times of
// day; a logoff before the logon is taken as the next day. The logon and
// logoff minutes of the day and the length are numbers, each rounded to a
// float when it is worked out. Throws RunError(6) when one of them lies
// beyond the float range.
float callMinutes(const CallInProgress& call);

// Folds a call of `minutes` into the caller's UserTable slot (found by
// exact name, or added) and into the run totals and the calls by logon
// hour, sets lastCallerSlot and clears the five per-call counters. Throws
// RunError(6) when a stored result lies beyond the float range; what was
// stored before stays. `caller` is the call's caller name, which
// callInProgress may not hold yet (the chunked scan takes it there at the
// end of a chunk).
void foldCall(TallyStore& store, float minutes, const NameIndex::Hashed& caller);
inline void foldCall(TallyStore& store, float minutes) {
  const CallInProgress& call = store.callInProgress;
  foldCall(store, minutes, {call.callerName, call.callerHash});
}

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_CALL_CLOSEOUT_H_
