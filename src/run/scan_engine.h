// The scan of a run: the callers log read record by record, each record
// recognized and folded into the store in log order, and the progress
// panel that shows it. The run driver does everything around it (the file
// names, the files, the start screen, the end-of-scan lines, the report,
// the trap) the same way whichever engine scans.
#ifndef TALWIK_RUN_SCAN_ENGINE_H_
#define TALWIK_RUN_SCAN_ENGINE_H_

#include <memory>

#include "analysis/chunked_scan.h"
#include "analysis/scan_observer.h"
#include "analysis/tally_fold.h"  // ScanPlace
#include "analysis/tally_store.h"
#include "base/byte_stream.h"
#include "display/console.h"
#include "loginput/log_reader.h"
#include "report/report_writer.h"

namespace talwik {

class ScanEngine {
 public:
  virtual ~ScanEngine() = default;

  // The progress panel on `console`, which outlives it. It shows rows 3 to
  // 10 of the screen as painting them at every close-out would (the upper
  // rows at callClosing, the lower at callClosed), whenever the console is
  // shown or used, and calls Console::present() once after each callClosed.
  virtual std::unique_ptr<ScanObserver> makeProgressPanel(Console& console) = 0;

  // Reads the whole callers log from `log` by the record rule, recognizes
  // each record and folds it into `store` in log order, telling `observer`
  // as the fold goes (firstRecord and startMissing, then callClosing,
  // callClosed and recordsFolded). Reads up to the end of the log where the
  // read loop tests for it, and stops without a run error where a read
  // finds only blanks before the end. Keeps `place` at the record last
  // read. Returns what the reader saw, once the log is at its end.
  //
  // Throws the RunError of any stage (a failed read, a stored overflow);
  // the store, the observer and `place` then stand where it happened.
  virtual LogReader::Statistics scan(ByteSource& log, TallyStore& store, ScanObserver& observer,
                                     ScanPlace& place) = 0;

  // How the report of this engine's scan is written: the program's own way
  // (its rows in runs, on threads for many users) unless an engine says
  // otherwise; the reference engine writes it by the general path.
  virtual ReportSettings reportSettings() const { return {}; }

 protected:
  ScanEngine() = default;
  ScanEngine(const ScanEngine&) = default;
  ScanEngine& operator=(const ScanEngine&) = default;
};

// The program's own engine, the one every run uses unless told otherwise:
// on the threads that help, one for a small log.
ScanEngine& programScanEngine();

// The program's own engine on the threads and chunks `settings` asks for;
// every setting gives the same scan. Its report is formatted on as many
// threads as it scans on (one for --threads 1), or as `report` says.
std::unique_ptr<ScanEngine> makeProgramScanEngine(const ScanSettings& settings);
std::unique_ptr<ScanEngine> makeProgramScanEngine(const ScanSettings& settings,
                                                  const ReportSettings& report);

}  // namespace talwik

#endif  // TALWIK_RUN_SCAN_ENGINE_H_
