// Throughput of the record reader alone: a generated callers log in memory
// cut into records, as the read loop does it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "base/byte_stream.h"
#include "loginput/log_reader.h"
#include "support/log_generator.h"

namespace {

using talwik::support::LogOptions;

const std::string& sampleLog(bool commas) {
  static const std::string plain = [] {
    LogOptions options;
    return talwik::support::generateLog(options, 16 << 20);
  }();
  static const std::string withCommas = [] {
    LogOptions options;
    options.commas = true;
    return talwik::support::generateLog(options, 16 << 20);
  }();
  return commas ? withCommas : plain;
}

// Every record viewed where the reader holds it, as the scan takes them.
void readAll(benchmark::State& state, const std::string& log) {
  talwik::LogRecord record;
  std::int64_t records = 0;
  for (auto _ : state) {
    talwik::MemorySource source(log);
    talwik::LogReader reader(source);
    std::int64_t pass = 0;
    while (reader.readRecord(record)) ++pass;
    benchmark::DoNotOptimize(record.text.data());
    records += pass;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(log.size()));
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

// The default log: one record per CR LF line.
void BM_LogReader_Records(benchmark::State& state) { readAll(state, sampleLog(false)); }
BENCHMARK(BM_LogReader_Records)->Unit(benchmark::kMillisecond);

// Some lines go on after a comma, so they make two records.
void BM_LogReader_RecordsWithCommas(benchmark::State& state) { readAll(state, sampleLog(true)); }
BENCHMARK(BM_LogReader_RecordsWithCommas)->Unit(benchmark::kMillisecond);

// A log whose lines end in line feeds alone and hold no commas is one long
// record: the cost of growing a record without a line end in sight.
void BM_LogReader_LineFeedsOnly(benchmark::State& state) {
  static const std::string log = [] {
    LogOptions options;
    options.lineEnd = "\n";
    return talwik::support::generateLog(options, 4 << 20);
  }();
  readAll(state, log);
}
BENCHMARK(BM_LogReader_LineFeedsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
