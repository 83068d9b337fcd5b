// What the fold tells those who show the scan's progress, in log order:
// the values they show, taken from the store as the one-thread scan leaves
// it at that moment. An observer sees nothing else of the store, so the
// scan on several threads may tell it on a thread of its own, after the
// fold has gone on.
#ifndef TALWIK_ANALYSIS_SCAN_OBSERVER_H_
#define TALWIK_ANALYSIS_SCAN_OBSERVER_H_

#include <cstdint>
#include <string_view>

namespace talwik {

// The store before a call is folded into the user table and the run
// totals: the calls closed out and the users known before it.
struct CallShown {
  float callsProcessed = 0;
  float currentCallNumber = 0;
  float userCount = 0;
  // The name in the user slot lastCallerSlot names (slot 0's, empty, for
  // one outside the table); valid during the call.
  std::string_view lastCallerName;
};

// The store after the call is folded: the run totals include it.
struct TotalsShown {
  float totalHours = 0;
  float totalMessages = 0;
  float totalUploads = 0;
  float totalDoors = 0;
  float totalBulletins = 0;
  float totalDownloads = 0;
  float userCount = 0;
};

class ScanObserver {
 public:
  virtual ~ScanObserver() = default;

  // The log's first record, before anything of it is folded; `text` is
  // valid during the call.
  virtual void firstRecord(std::string_view text) { static_cast<void>(text); }
  // The log does not begin with its start record: called once, after
  // firstRecord, or alone when the log holds no record at all.
  virtual void startMissing() {}
  // A call is being closed out. Not called when working out the call's
  // length fails.
  virtual void callClosing(const CallShown& shown) { static_cast<void>(shown); }
  // The same call has been folded.
  virtual void callClosed(const TotalsShown& shown) { static_cast<void>(shown); }
  // Another TallyFold::kRecordsPerProgress records have been folded,
  // `recordNumber` records in all.
  virtual void recordsFolded(std::int64_t recordNumber) { static_cast<void>(recordNumber); }

 protected:
  ScanObserver() = default;
  ScanObserver(const ScanObserver&) = default;
  ScanObserver& operator=(const ScanObserver&) = default;
};

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_SCAN_OBSERVER_H_
