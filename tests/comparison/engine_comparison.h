// Whole runs of the program's scan engine set against the reference engine
// (tests/reference): everything a user sees is recorded (the screen at
// every frame the display draws, the final screen, the report bytes, the
// JSON document and the CSV roster, the listing on standard error and the
// exit status) and the first difference is described. The program's
// engine runs on several thread counts and chunk sizes, each set against
// the one run of the reference engine. Below the run, the scans of both
// engines are compared member by member of the whole store. In the
// messages the reference engine is "plain" and the program's own "fast".
//
// The test suite and the scan fuzzer both use it; each brings its own
// files through an EngineRunner.
#ifndef TALWIK_TESTS_COMPARISON_ENGINE_COMPARISON_H_
#define TALWIK_TESTS_COMPARISON_ENGINE_COMPARISON_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/chunked_scan.h"
#include "analysis/tally_fold.h"
#include "analysis/tally_store.h"
#include "base/byte_stream.h"
#include "base/file_system.h"
#include "display/console.h"
#include "display/screen.h"
#include "loginput/log_reader.h"
#include "run/command_line.h"
#include "run/run_driver.h"
#include "run/scan_engine.h"

namespace talwik::comparison {

// What a screen shows: every cell, the cursor and the current colours.
struct ScreenState {
  std::array<Cell, Screen::kRows * Screen::kColumns> cells{};
  int row = 1;
  int column = 1;
  int foreground = 7;
  int background = 0;

  static ScreenState of(const Screen& screen);
  const Cell& cell(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * Screen::kColumns + column - 1)];
  }
  bool operator==(const ScreenState&) const = default;
};

// When the test display says that a frame is due: at every question, at
// none, or at sparse pseudo-random ones. The answer depends only on the
// question's number, so two runs asked at the same moments get the same
// answers.
class FrameSchedule {
 public:
  enum class Kind { kEvery, kNever, kSparse };
  static FrameSchedule every() { return FrameSchedule(Kind::kEvery, 0); }
  static FrameSchedule never() { return FrameSchedule(Kind::kNever, 0); }
  // About one question in `spacing` is answered yes.
  static FrameSchedule sparse(std::uint64_t seed, std::uint32_t spacing = 41) {
    return FrameSchedule(Kind::kSparse, seed, spacing);
  }

  bool due(std::uint64_t question) const;
  std::string name() const;

 private:
  FrameSchedule(Kind kind, std::uint64_t seed, std::uint32_t spacing = 1)
      : kind_(kind), seed_(seed), spacing_(spacing) {}

  Kind kind_;
  std::uint64_t seed_;
  std::uint32_t spacing_;
};

// A hash of everything ScreenState holds, taken from the screen itself:
// frames are many, and copying each cell by cell would cost more than the
// run that draws them.
std::uint64_t screenHash(const Screen& screen);

// One screen handed to Display::update(): how many frame questions had been
// asked before it, and a hash of what it showed.
struct Frame {
  std::uint64_t questionsBefore = 0;
  std::uint64_t screenHash = 0;
  bool operator==(const Frame&) const = default;
};

// A display that answers frameDue() by a schedule and records every frame.
// The screen of one chosen frame is kept whole, to show a difference.
class RecordingDisplay final : public Display {
 public:
  RecordingDisplay(const FrameSchedule& schedule, std::optional<std::size_t> keepFrame)
      : schedule_(schedule), keepFrame_(keepFrame) {}

  bool frameDue() override { return schedule_.due(questions_++); }
  void update(const Screen& screen) override;
  void finish(const Screen& screen) override;

  std::uint64_t questions() const { return questions_; }
  const std::vector<Frame>& frames() const { return frames_; }
  const std::optional<ScreenState>& keptFrame() const { return kept_; }
  const std::vector<ScreenState>& finished() const { return finished_; }

 private:
  FrameSchedule schedule_;
  std::optional<std::size_t> keepFrame_;
  std::uint64_t questions_ = 0;
  std::vector<Frame> frames_;
  std::optional<ScreenState> kept_;
  std::vector<ScreenState> finished_;
};

// Everything a user sees of one run.
struct RunOutcome {
  int status = -1;
  std::string report;
  bool reportOpened = false;
  // The outputs besides the report (the JSON document, the CSV roster) by
  // name, as far as they were written.
  std::map<std::string, std::string> outputs;
  std::string errors;
  ScreenState screen;                 // the console's screen after the run
  std::vector<ScreenState> finished;  // the screens handed to finish()
  std::uint64_t questions = 0;        // frameDue() calls
  std::vector<Frame> frames;
  std::optional<ScreenState> keptFrame;
};

// The two engines compared: the reference engine (tests/reference/), which
// shares none of the fast paths, and the program's own as a run chooses it.
ScanEngine& plainEngine();
ScanEngine& fastEngine();

// The settings of the program's engine a comparison runs: the one-thread
// scan, the engine as a run chooses it and several threads on chunks of a
// few records (wholeLogSettings), and several threads on chunks from a cut
// before every record (1 byte) to a few records (tinyChunkSettings), which
// cost a run ten to thirty times as much and so are given smaller logs;
// everySetting is both.
const std::vector<ScanSettings>& wholeLogSettings();
const std::vector<ScanSettings>& tinyChunkSettings();
const std::vector<ScanSettings>& everySetting();
// "4 threads, chunks of 7 bytes"; "the threads and chunks a run chooses".
std::string settingName(const ScanSettings& settings);

// The names of the JSON document and the CSV roster that compareEnginesOnLog
// asks for.
inline constexpr std::string_view kJsonName = "report.json";
inline constexpr std::string_view kCsvName = "report.csv";

// Runs a whole run with `engine` on `arguments` with the files given, typed
// lines from `typed`, a fixed clock, a RecordingDisplay and the options
// `options` (the outputs, the names left out); fills every field of the
// outcome except the report and the outputs, which the caller takes from
// its files.
RunOutcome runEngine(ScanEngine& engine, FileSystem& files,
                     const std::vector<std::string>& arguments, const FrameSchedule& schedule,
                     std::optional<std::size_t> keepFrame = {}, std::string_view typed = "",
                     const RunOptions& options = {});

// Runs one engine on the log its caller holds, keeping the screen of frame
// `keepFrame` whole when asked to.
using EngineRunner =
    std::function<RunOutcome(ScanEngine& engine, std::optional<std::size_t> keepFrame)>;

// Runs the reference engine once and the program's engine on each of
// `settings` through `run` (on several threads, with its report's roster
// formatted on as many from the first user on, in pieces of 7 slots), and
// returns "" when everything a user sees is
// the same, else a description of each setting's first differences: the
// first differing row of the screens, the first differing byte of the
// reports and of each other output, the listings, the statuses. A
// differing frame is run again by both engines to show its screens.
// `status`, when given, receives the plain engine's exit status, so that a
// caller can tell that its case reached the end it meant to reach.
std::string compareEngines(const EngineRunner& run, int* status = nullptr,
                           const std::vector<ScanSettings>& settings = {ScanSettings{}});

// Describes how two screens differ ("" when equal): the first differing
// row with both texts, the first differing cell, the cursor and colours.
std::string describeScreenDifference(const ScreenState& plain, const ScreenState& fast);

// Describes where two byte strings first differ ("" when equal), with a
// few escaped bytes of each around that offset.
std::string describeBytesDifference(std::string_view plain, std::string_view fast);

// Bytes shown with control and non-ASCII bytes escaped, cut to `limit`.
std::string escaped(std::string_view bytes, std::size_t limit = 400);

// Files held in memory: one log under its name, and the outputs written to
// any other name without a '/' in it: the first name opened is the report,
// the others go to `outputs`. The log or the report can be made to fail
// part way, as a bad disk would.
class MemoryFiles final : public FileSystem {
 public:
  MemoryFiles(std::string logName, std::string_view log)
      : logName_(std::move(logName)), log_(log) {}

  std::unique_ptr<ByteSource> openLog(std::string_view name) override;
  std::unique_ptr<ByteSink> openReport(std::string_view name) override;

  // No read of the log hands out more bytes than this.
  std::size_t maxRead = std::string::npos;
  // A read of the log after this many bytes throws RunError(75), unless
  // the log has no more.
  std::size_t logReadableBytes = std::string::npos;
  // Whether the log reads at offsets, as a file does, when it is read
  // whole; else in order only, as a pipe. A log read short or failing
  // reads in order.
  bool logReadsAtOffsets = true;
  // A write that would make the report longer than this throws RunError(61).
  std::size_t reportCapacity = std::string::npos;
  std::string report;
  bool reportOpened = false;
  std::map<std::string, std::string> outputs;

 private:
  std::string logName_;
  std::string_view log_;
  std::string reportName_;
};

// How the files of a compared run behave (see MemoryFiles).
struct LogFileConditions {
  std::size_t maxRead = std::string::npos;
  std::size_t logReadableBytes = std::string::npos;
  std::size_t reportCapacity = std::string::npos;
  bool readsAtOffsets = true;
};

// What a compared run asks besides its files: the names left out
// (--exclude) and the settings of the program's engine.
struct ComparedRun {
  std::vector<std::string> excludedNames = {};
  std::vector<ScanSettings> settings = {ScanSettings{}};
};

// Both engines run with "/I callers.log /O report.txt", the JSON document
// and the CSV roster on `log` under `schedule`, the files behaving as
// `conditions` says; "" when they agree.
std::string compareEnginesOnLog(std::string_view log, const FrameSchedule& schedule,
                                int* status = nullptr, LogFileConditions conditions = {},
                                const ComparedRun& compared = {});

// What a scan leaves: the store, the place, the reader's statistics and
// the run error that ended it (0 for none).
struct ScanResult {
  TallyStore store;
  ScanPlace place;
  LogReader::Statistics statistics;
  int error = 0;
};

// The scan alone of `log` by `engine`, in reads of at most `maxRead`
// bytes (in order; read whole, it reads at offsets), with the names
// `excludedNames` left out and no one watching.
ScanResult scanWith(ScanEngine& engine, std::string_view log,
                    const std::vector<std::string>& excludedNames = {},
                    std::size_t maxRead = std::string::npos);

// Describes how two stores differ, member by member ("" when equal); floats
// are compared bit for bit. The caller slot that the program keeps to find
// a caller again, and the record the store last pointed at, are no results
// of the scan and are left out.
std::string describeStoreDifference(const TallyStore& plain, const TallyStore& fast);

// The scans of `log` by the reference engine and by the program's engine
// on each of `settings`, compared: the whole store, the place, the
// statistics and the run error; "" when they agree.
std::string compareScans(std::string_view log, const std::vector<ScanSettings>& settings,
                         const std::vector<std::string>& excludedNames = {},
                         std::size_t maxRead = std::string::npos);

}  // namespace talwik::comparison

#endif  // TALWIK_TESTS_COMPARISON_ENGINE_COMPARISON_H_
