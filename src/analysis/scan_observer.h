// What the fold tells those who show the scan's progress. The fold writes
// the store and calls these in log order; an observer only reads.
//
// During the scan the store holds, at each call, what the close-outs and
// the unusual records made of it, as the one-thread scan leaves it: the
// call in progress, the users, the run totals, the calls by hour and by
// date, the call number, the log's start text and the field problems. The
// counts of the other records (the event counters, the conference,
// bulletin, door and download tables, the range of call numbers, the
// message visibility, the latest download name, the end text) the scan on
// several threads adds a chunk at a time; they are whole once the scan
// has returned.
#ifndef TALWIK_ANALYSIS_SCAN_OBSERVER_H_
#define TALWIK_ANALYSIS_SCAN_OBSERVER_H_

#include <string_view>

#include "analysis/tally_store.h"

namespace talwik {

class ScanObserver {
 public:
  virtual ~ScanObserver() = default;

  // The log's first record, before anything of it is folded; `text` is
  // valid during the call.
  virtual void firstRecord(std::string_view text) { static_cast<void>(text); }
  // The log does not begin with its start record: called once, after
  // firstRecord, or alone when the log holds no record at all.
  virtual void startMissing() {}
  // A call is being closed out: `store` holds the state before the call is
  // folded into the user table and the run totals (callsProcessed,
  // userCount and lastCallerSlot those of the earlier calls). Not called
  // when working out the call's length fails.
  virtual void callClosing(const TallyStore& store) { static_cast<void>(store); }
  // The same call has been folded: the run totals include it, and the
  // per-call counters are 0 again. callsProcessed does not count it yet.
  virtual void callClosed(const TallyStore& store) { static_cast<void>(store); }
  // Another TallyFold::kRecordsPerProgress records have been folded:
  // store.recordNumber counts them all.
  virtual void recordsFolded(const TallyStore& store) { static_cast<void>(store); }

 protected:
  ScanObserver() = default;
  ScanObserver(const ScanObserver&) = default;
  ScanObserver& operator=(const ScanObserver&) = default;
};

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_SCAN_OBSERVER_H_
