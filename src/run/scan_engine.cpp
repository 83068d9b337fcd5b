/*
 * Binds a pair of scan and report settings to the chunked log fold behind the ScanEngine
 * interface. The engine holds nothing else, so the store, the observer and the place that a scan
 * changes all belong to the caller.
 */
#include "run/scan_engine.h"

#include "analysis/tally_fold.h"
#include "run/progress_panel.h"

namespace talwik {

namespace {

class ProgramScanEngine final : public ScanEngine {
 public:
  ProgramScanEngine(const ScanSettings& settings, const ReportSettings& report)
      : settings_(settings), report_(report) {}

  std::unique_ptr<ScanObserver> makeProgressPanel(Console& console) override {
    return std::make_unique<ProgressPanel>(console);
  }

  LogReader::Statistics scan(ByteSource& log, TallyStore& store, ScanObserver& observer,
                             ScanPlace& place) override {
    return foldLogInChunks(log, store, observer, place, settings_);
  }

  ReportSettings reportSettings() const override { return report_; }

 private:
  ScanSettings settings_;
  ReportSettings report_;
};

}  // namespace

ScanEngine& programScanEngine() {
  // Built on the first call and shared by all later ones; the caller gets a reference and must not
  // delete it.
  static ProgramScanEngine engine{ScanSettings{}, ReportSettings{}};
  return engine;
}

std::unique_ptr<ScanEngine> makeProgramScanEngine(const ScanSettings& settings) {
  ReportSettings report;
  // Only the thread count carries over from the scan; anything else in `report` keeps its default.
  report.threads = settings.threads;
  return makeProgramScanEngine(settings, report);
}

std::unique_ptr<ScanEngine> makeProgramScanEngine(const ScanSettings& settings,
                                                  const ReportSettings& report) {
  return std::make_unique<ProgramScanEngine>(settings, report);
}

}  // namespace talwik
