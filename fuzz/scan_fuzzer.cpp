// Fuzzes the whole run on arbitrary callers-log bytes: the log is held in
// memory, the report goes to memory, the screen is the virtual one and the
// clock is fixed. A run error is a normal end of a run; a crash, a
// sanitizer report, a leak, an exception that escapes the run or one that
// the trap had to take as an internal error is a finding.
//
// Every input runs through both engines, the program's own and the
// reference engine of tests/reference (which shares none of its fast
// paths), with a display that draws a frame at questions chosen by the
// input's own bytes: any difference in what a user would see (a frame, the
// final screen, the report, the JSON document, the CSV roster, standard
// error, the exit status) is a finding. The program's engine runs as a run
// chooses it and on a thread count and chunk size chosen by the input
// (down to a cut before every record), and some inputs leave names out.
// Below the run, the whole store each engine's scan leaves must be the
// same too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/chunked_scan.h"
#include "comparison/engine_comparison.h"
#include "display/screen.h"
#include "run/run_driver.h"

namespace {

using namespace talwik;

[[noreturn]] void finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "scan_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

std::uint64_t hashOf(std::string_view log) {
  std::uint64_t seed = 0xCBF29CE484222325ULL;
  for (unsigned char byte : log) seed = (seed ^ byte) * 0x100000001B3ULL;
  return seed;
}

// The frame schedule of an input: every question, none, or sparse ones
// seeded by the input, so that the fuzzer can steer where frames fall.
comparison::FrameSchedule scheduleFor(std::uint64_t seed) {
  switch (seed % 4) {
    case 0:
      return comparison::FrameSchedule::every();
    case 1:
      return comparison::FrameSchedule::never();
    case 2:
      return comparison::FrameSchedule::sparse(seed, 3);
    default:
      return comparison::FrameSchedule::sparse(seed, 29);
  }
}

// The setting of the program's engine besides the one a run chooses:
// several threads on chunks from one byte (a cut before every record) to a
// few records.
ScanSettings settingFor(std::uint64_t seed) {
  static constexpr int kThreads[] = {2, 3, 8};
  static constexpr std::size_t kChunks[] = {1, 1, 2, 3, 7, 64, 4096};
  return {kThreads[(seed >> 8) % std::size(kThreads)], kChunks[(seed >> 16) % std::size(kChunks)]};
}

// How much of the log one read gives: all it asks for, for most inputs,
// else a few bytes, so that blocks end everywhere, and a chunk's last
// record ends in the block read after it.
std::size_t maxReadFor(std::uint64_t seed) {
  static constexpr std::size_t kMaxReads[] = {std::string::npos, std::string::npos, 1, 5, 64};
  return kMaxReads[(seed >> 32) % std::size(kMaxReads)];
}

// The names an input leaves out: none for most, else names that short
// inputs and the seeds use.
std::vector<std::string> excludedFor(std::uint64_t seed) {
  if ((seed >> 24) % 3 != 0) return {};
  return {"a", "SYSOP", " John Doe\t"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string log(reinterpret_cast<const char*>(data), size);
  const std::uint64_t seed = hashOf(log);
  const comparison::FrameSchedule schedule = scheduleFor(seed);
  const std::vector<ScanSettings> settings = {ScanSettings{}, settingFor(seed)};
  const std::vector<std::string> excluded = excludedFor(seed);
  RunOptions options;
  options.jsonFile = "y.json";
  options.csvFile = "y.csv";
  options.excludedNames = excluded;
  comparison::RunOutcome fastRun;
  const std::string difference = comparison::compareEngines(
      [&](ScanEngine& engine, std::optional<std::size_t> keepFrame) {
        comparison::MemoryFiles files("x", log);
        files.maxRead = maxReadFor(seed);
        comparison::RunOutcome outcome = comparison::runEngine(
            engine, files, {"/I", "x", "/O", "y"}, schedule, keepFrame, "", options);
        outcome.report = files.report;
        outcome.reportOpened = files.reportOpened;
        outcome.outputs = files.outputs;
        if (&engine == &comparison::fastEngine() && !keepFrame) fastRun = outcome;
        return outcome;
      },
      nullptr, settings);
  if (!difference.empty())
    finding("the program's engine and the reference engine differ",
            difference + schedule.name() + "\nlog: \"" + comparison::escaped(log, 2000) + "\"");
  const std::string storeDifference =
      comparison::compareScans(log, {{1, 0}, settings[1]}, excluded, maxReadFor(seed));
  if (!storeDifference.empty())
    finding("the scans of the program's engine and the reference engine leave different stores",
            storeDifference + "log: \"" + comparison::escaped(log, 2000) + "\"");

  const int status = fastRun.status;
  const std::string& said = fastRun.errors;
  if (said.find("internal error") != std::string::npos) finding("internal error", said);
  if (status != kExitCompleted && status != kExitTrapped)
    finding("unexpected exit status", std::to_string(status));
  if (log != std::string_view(reinterpret_cast<const char*>(data), size))
    finding("the log changed", "");
  if (status == kExitTrapped) {
    if (said.find("talwik: run error ") == std::string::npos)
      finding("a trapped run without its run error on standard error", said);
    // A log in memory cannot fail to be read or written, so a trapped run
    // means that some record stopped the scan: worth a look, though not a
    // crash. Said once per kind of explanation.
    static std::set<std::string> noted;
    const std::string kind =
        said.substr(0, std::min(said.find(" at record"), said.find(" reading record")));
    if (noted.insert(kind).second) std::fprintf(stderr, "scan_fuzzer: note: %s", said.c_str());
  }
  if (status == kExitCompleted) {
    std::string screen;
    for (int row = 1; row <= Screen::kRows; ++row) {
      for (int column = 1; column <= Screen::kColumns; ++column)
        screen += static_cast<char>(fastRun.screen.cell(row, column).ch);
      screen += '\n';
    }
    if (screen.find("Your BBS System Report is Completed!") == std::string::npos)
      finding("a completed run without the completion line", screen);
    const std::string& report = fastRun.report;
    if (!fastRun.reportOpened || report.size() < 2 ||
        report.compare(report.size() - 2, 2, "\r\n") != 0)
      finding("a completed run whose report does not end with a line end", report);
  }
  return 0;
}
