#include "run/scan_engine.h"

#include "analysis/tally_fold.h"
#include "run/progress_panel.h"

namespace talwik {

namespace {

class ProgramScanEngine final : public ScanEngine {
 public:
  explicit ProgramScanEngine(const ScanSettings& settings) : settings_(settings) {}

  std::unique_ptr<ScanObserver> makeProgressPanel(Console& console) override {
    return std::make_unique<ProgressPanel>(console);
  }

  LogReader::Statistics scan(ByteSource& log, TallyStore& store, ScanObserver& observer,
                             ScanPlace& place) override {
    return foldLogInChunks(log, store, observer, place, settings_);
  }

 private:
  ScanSettings settings_;
};

}  // namespace

ScanEngine& programScanEngine() {
  static ProgramScanEngine engine{ScanSettings{}};
  return engine;
}

std::unique_ptr<ScanEngine> makeProgramScanEngine(const ScanSettings& settings) {
  return std::make_unique<ProgramScanEngine>(settings);
}

}  // namespace talwik
