// The fold: what each record means (line_recognizer.h), applied to the
// store in log order. During the scan nothing else writes the store; those
// who show its progress are told through a ScanObserver.
#ifndef TALWIK_ANALYSIS_TALLY_FOLD_H_
#define TALWIK_ANALYSIS_TALLY_FOLD_H_

#include <cstdint>
#include <optional>

#include "analysis/event_counters.h"
#include "analysis/fold_steps.h"
#include "analysis/line_recognizer.h"
#include "analysis/scan_observer.h"
#include "analysis/tally_store.h"
#include "base/byte_stream.h"
#include "loginput/log_reader.h"
#include "loginput/log_record.h"

namespace talwik {

// Where a scan stands: the number (from 1) and the line of the record last
// read; both 0 before the first. A run error names this record, or, after
// a read of the log that failed, the line on which that read began.
struct ScanPlace {
  std::int64_t recordNumber = 0;
  std::int64_t lineNumber = 0;
  std::optional<std::int64_t> failedReadLine = std::nullopt;
};

// What the fold shows its observer of `store`, before a close-out folds
// the call and after.
CallShown callShownOf(const TallyStore& store);
TotalsShown totalsShownOf(const TallyStore& store);

class TallyFold {
 public:
  // The observer hears of folded records once every this many.
  static constexpr std::int64_t kRecordsPerProgress = 4096;

  // Both must outlive the fold.
  TallyFold(TallyStore& store, ScanObserver& observer) : store_(store), observer_(observer) {}
  TallyFold(const TallyFold&) = delete;
  TallyFold& operator=(const TallyFold&) = delete;

  // Applies what `record` means, the steps in their order. REQUIRES:
  // `meaning` is what recognizeRecord gave for `record` with the state the
  // previous record left (meaning.next of the previous one), and records
  // come in log order. Throws RunError(6) when a stored result lies beyond
  // the float range; what was stored before stays.
  void apply(const LogRecord& record, const RecordMeaning& meaning);

  // The same as the scan of foldLog applies it: the store's logLine and
  // recordNumber are left to the steps that set them. For a scan of its
  // own that keeps foldLog's order.
  void applyScanned(const LogRecord& record, const RecordMeaning& meaning);

  // The log holds no record at all.
  void noRecords() { observer_.startMissing(); }

  // The whole scan: reads `log` record by record, recognizes each record
  // and applies it; returns what the reader saw, once the log is at its
  // end. Sets `place` to the record last read when it returns or throws.
  // Throws the RunError of a failed read or of apply.
  LogReader::Statistics foldLog(ByteSource& log, ScanPlace& place);

  // For a fold of its own that adds up the steps of many records and
  // hands the store only what depends on their order (the close-outs and
  // the unusual records) in log order.
  //
  // What applyScanned does for an unusual record (meaning.unusual): the
  // first record, the start text, the field problems; not its steps.
  [[gnu::noinline]] void applyUnusual(const LogRecord& record, const RecordMeaning& meaning);
  // Closes out the call as store.callInProgress holds it (its caller line,
  // logoff time and per-call counters already taken) at record
  // `recordNumber`, as the logoff step does.
  void closeOutTakenCall(std::int64_t recordNumber) {
    const CallInProgress& call = store_.callInProgress;
    closeOutTakenCall(recordNumber, {call.callerName, call.callerHash});
  }
  // The same for a call of `caller`, whose name callInProgress need not
  // hold: the caller takes it there before anything else reads it.
  void closeOutTakenCall(std::int64_t recordNumber, const NameIndex::Hashed& caller);
  // What applyScanned does after record `recordNumber`, a multiple of
  // kRecordsPerProgress.
  void tellRecordsFolded(std::int64_t recordNumber);

 private:
  // The steps, for applyFoldSteps (fold_steps.h).
  template <typename Steps>
  friend void applyFoldSteps(Steps& to, const LogRecord& record, const RecordMeaning& meaning);
  void takeCallerLine(const RecordMeaning& meaning);
  void takeCallNumber(float number);
  void count(EventCounter counter) { addTo(store_.events[counter], 1); }
  void countBulletin(float number);
  void countDoor(std::string_view letter);
  void countUpload() { addTo(store_.callInProgress.uploads, 1); }
  void countDownload(std::string_view name);
  void countMessage(const PhrasePositions& at, float conferenceNumber);
  void closeOutCall(const LogRecord& record, float logoffHour, float logoffMinute);
  void takeEndText(std::string_view text) { store_.logEndText.assign(text); }

  [[gnu::always_inline]] void applyRecord(const LogRecord& record, const RecordMeaning& meaning);
  bool leftOut(CallInProgress& call, std::string_view caller);

  TallyStore& store_;
  ScanObserver& observer_;
};

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_TALLY_FOLD_H_
