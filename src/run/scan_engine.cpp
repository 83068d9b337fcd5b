#include "run/scan_engine.h"

#include "analysis/line_recognizer.h"
#include "analysis/tally_fold.h"
#include "run/progress_panel.h"
#include "textio/log_record.h"

namespace talwik {

namespace {

class ProgramScanEngine final : public ScanEngine {
 public:
  std::unique_ptr<ScanObserver> makeProgressPanel(Console& console) override {
    return std::make_unique<ProgressPanel>(console);
  }

  LogReader::Statistics scan(ByteSource& log, TallyStore& store, ScanObserver& observer,
                             ScanPlace& place) override {
    LogReader reader(log);
    TallyFold fold(store, observer);
    LogRecord record;
    RecognizerState state;
    RecordMeaning meaning;
    // The end of the log is tested only where the read loop tests for it:
    // not before the first record, nor after the start record or a
    // "CALLER #" record. A read that finds no record (only blanks before
    // the end) ends the scan wherever it happens.
    bool readAtOnce = true;
    for (;;) {
      if (!readAtOnce && reader.atEnd()) break;
      if (!reader.readRecord(record)) {
        if (state.firstRecord) fold.noRecords();
        break;
      }
      place = {record.recordNumber, record.lineNumber};
      recognizeRecord(record.text, state, meaning);
      fold.apply(record, meaning);
      state = meaning.next;
      readAtOnce = meaning.readNextAtOnce;
    }
    return reader.finish();
  }
};

}  // namespace

ScanEngine& programScanEngine() {
  static ProgramScanEngine engine;
  return engine;
}

}  // namespace talwik
