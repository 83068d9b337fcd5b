// Cost of recognizeRecord on a realistic mix of records (calls with their
// close-outs, downloads and progress panel), and of the reader and the
// recognizer together as the read loop runs them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/line_recognizer.h"
#include "analysis/tally_store.h"
#include "support/log_generator.h"
#include "textio/byte_stream.h"
#include "textio/console.h"
#include "textio/log_reader.h"
#include "textio/screen.h"

namespace {

constexpr std::uint64_t kLogSize = 8 << 20;

const std::string& sampleLog() {
  static const std::string log = talwik::support::generateLog(talwik::support::LogOptions(), kLogSize);
  return log;
}

// The records of the sample log after its start record, cut once up front.
const std::vector<std::string>& sampleRecords() {
  static const std::vector<std::string> records = [] {
    std::vector<std::string> all;
    talwik::MemorySource source(sampleLog());
    talwik::LogReader reader(source);
    std::string record;
    reader.readRecord(record);  // the start record: the driver takes it apart
    while (reader.readRecord(record)) all.push_back(record);
    return all;
  }();
  return records;
}

// A console without a terminal, as in a run from cron.
struct QuietConsole {
  talwik::Screen screen;
  std::istringstream noInput;
  talwik::LineInput keyboard{noInput};
  talwik::NullDisplay display;
  talwik::Console console{screen, keyboard, display};
  talwik::ProgressPanel panel{console};
};

void BM_RecognizeRecord(benchmark::State& state) {
  const std::vector<std::string>& records = sampleRecords();
  std::int64_t bytes = 0;
  for (const std::string& record : records) bytes += static_cast<std::int64_t>(record.size());
  QuietConsole quiet;
  talwik::TallyStore store;
  store.startKnown = 1;
  for (auto _ : state) {
    // Every pass begins with a "CALLER #" record and ends with a close-out,
    // so passes chain like calls of one long log.
    for (const std::string& record : records) {
      store.logLine = record;
      benchmark::DoNotOptimize(talwik::recognizeRecord(store, quiet.panel));
    }
  }
  benchmark::DoNotOptimize(store.callsProcessed);
  const double passes = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["records/s"] =
      benchmark::Counter(passes * static_cast<double>(records.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecognizeRecord)->Unit(benchmark::kMillisecond);

// The phrase search of one record alone, by each way the processor can
// run.
void BM_FindMarkerPhrases(benchmark::State& state) {
  const auto kernel = static_cast<talwik::PhraseSearch::Kernel>(state.range(0));
  if (!talwik::PhraseSearch::available(kernel)) {
    state.SkipWithError("not available on this processor");
    return;
  }
  const std::vector<std::string>& records = sampleRecords();
  talwik::PhrasePositions positions;
  std::uint64_t found = 0;
  for (auto _ : state) {
    for (const std::string& record : records) {
      talwik::findMarkerPhrases(record, positions, kernel);
      found += positions.found();
    }
  }
  benchmark::DoNotOptimize(found);
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(records.size()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindMarkerPhrases)
    ->Arg(static_cast<int>(talwik::PhraseSearch::Kernel::kShuffles32))
    ->Arg(static_cast<int>(talwik::PhraseSearch::Kernel::kShuffles16))
    ->Arg(static_cast<int>(talwik::PhraseSearch::Kernel::kPlain))
    ->Unit(benchmark::kMillisecond);

// The read loop's scan without the driver: read each record into logLine
// and recognize it.
void BM_ReadAndRecognize(benchmark::State& state) {
  const std::string& log = sampleLog();
  QuietConsole quiet;
  talwik::TallyStore store;
  std::int64_t records = 0;
  for (auto _ : state) {
    talwik::MemorySource source(log);
    talwik::LogReader reader(source);
    reader.readRecord(store.logLine);
    store.startKnown = 1;
    while (reader.readRecord(store.logLine)) {
      talwik::recognizeRecord(store, quiet.panel);
      ++records;
    }
  }
  benchmark::DoNotOptimize(store.callsProcessed);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(log.size()));
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadAndRecognize)->Unit(benchmark::kMillisecond);

}  // namespace
