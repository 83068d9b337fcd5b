// Cost of recognizing and folding a realistic mix of records (calls with
// their close-outs, downloads and progress panel), and of the whole scan
// (reader, recognizer, fold and panel) as a run makes it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/line_recognizer.h"
#include "analysis/tally_fold.h"
#include "analysis/tally_store.h"
#include "run/progress_panel.h"
#include "run/scan_engine.h"
#include "base/byte_stream.h"
#include "display/console.h"
#include "display/screen.h"
#include "loginput/log_reader.h"
#include "loginput/log_record.h"
#include "support/log_generator.h"

namespace {

constexpr std::uint64_t kLogSize = 8 << 20;

const std::string& sampleLog() {
  static const std::string log = talwik::support::generateLog(talwik::support::LogOptions(), kLogSize);
  return log;
}

// The records of the sample log after its start record, cut once up front,
// each with the slack the search may read.
const std::vector<std::string>& sampleRecords() {
  static const std::vector<std::string> records = [] {
    std::vector<std::string> all;
    talwik::MemorySource source(sampleLog());
    talwik::LogReader reader(source);
    std::string record;
    reader.readRecord(record);  // the start record
    while (reader.readRecord(record)) all.push_back(record);
    return all;
  }();
  return records;
}

// A console without a terminal, as in a run from cron, and its panel.
struct QuietConsole {
  talwik::Screen screen;
  std::istringstream noInput;
  talwik::LineInput keyboard{noInput};
  talwik::NullDisplay display;
  talwik::Console console{screen, keyboard, display};
  talwik::ProgressPanel panel{console};
};

void BM_RecognizeAndFold(benchmark::State& state) {
  const std::vector<std::string>& records = sampleRecords();
  std::vector<std::string> padded;
  std::int64_t bytes = 0;
  for (const std::string& record : records) {
    bytes += static_cast<std::int64_t>(record.size());
    padded.push_back(record + std::string(talwik::PaddedRecordView::kSlack, '\0'));
  }
  QuietConsole quiet;
  talwik::TallyStore store;
  talwik::TallyFold fold(store, quiet.panel);
  talwik::RecognizerState recognizer{false, false, true};
  talwik::RecordMeaning meaning;
  std::int64_t number = 0;
  for (auto _ : state) {
    // Every pass begins with a "CALLER #" record and ends with a close-out,
    // so passes chain like calls of one long log.
    for (std::size_t i = 0; i < records.size(); ++i) {
      const talwik::LogRecord record{talwik::PaddedRecordView::of(padded[i], records[i].size()),
                                     ++number, number};
      talwik::recognizeRecord(record.text, recognizer, meaning);
      fold.apply(record, meaning);
      recognizer = meaning.next;
    }
  }
  benchmark::DoNotOptimize(store.callsProcessed);
  const double passes = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["records/s"] =
      benchmark::Counter(passes * static_cast<double>(records.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecognizeAndFold)->Unit(benchmark::kMillisecond);

// The scan of a run without the rest of the driver.
void BM_Scan(benchmark::State& state) {
  const std::string& log = sampleLog();
  std::int64_t records = 0;
  for (auto _ : state) {
    QuietConsole quiet;
    talwik::TallyStore store;
    talwik::ScanPlace place;
    talwik::MemorySource source(log);
    talwik::programScanEngine().scan(source, store, quiet.panel, place);
    records += place.recordNumber;
    benchmark::DoNotOptimize(store.callsProcessed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(log.size()));
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

}  // namespace
