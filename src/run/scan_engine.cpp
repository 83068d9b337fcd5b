#include "run/scan_engine.h"

#include "analysis/tally_fold.h"
#include "run/progress_panel.h"

namespace talwik {

namespace {

class ProgramScanEngine final : public ScanEngine {
 public:
  std::unique_ptr<ScanObserver> makeProgressPanel(Console& console) override {
    return std::make_unique<ProgressPanel>(console);
  }

  LogReader::Statistics scan(ByteSource& log, TallyStore& store, ScanObserver& observer,
                             ScanPlace& place) override {
    TallyFold fold(store, observer);
    return fold.foldLog(log, place);
  }
};

}  // namespace

ScanEngine& programScanEngine() {
  static ProgramScanEngine engine;
  return engine;
}

}  // namespace talwik
