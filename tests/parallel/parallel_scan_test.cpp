// The scan on several threads set against the scan on one: whole runs on
// logs made to put the hard cases at the cuts between chunks (double
// quotes across a cut, a Ctrl-Z in a later chunk, calls open across a
// cut, line feeds without carriage returns, commas, failed reads), for
// several thread counts and chunk sizes down to a cut at every record end,
// on a log read at offsets (each chunk read by its worker) and on one read
// in order (every chunk read by the cutter).
// Everything a user sees must be the same: the report, the screen at every
// frame and at the end, the listing on standard error and the status.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/chunked_scan.h"
#include "analysis/tally_fold.h"
#include "base/run_error.h"
#include "comparison/engine_comparison.h"
#include "loginput/log_reader.h"
#include "report/json_report.h"
#include "report/output_values.h"
#include "report/performance_index.h"
#include "run/run_driver.h"
#include "run/scan_engine.h"
#include "support/log_generator.h"

namespace talwik::comparison {
namespace {

constexpr std::string_view kStart =
    "\r\n 12-01-94 08:00 This callers log was started on 12-01-94 08:00. <<<\r\n";

struct Case {
  std::string name;
  std::string log;
  LogFileConditions conditions = {};
  FrameSchedule schedule = FrameSchedule::every();
};

RunOutcome runOn(ScanEngine& engine, const Case& c, bool atOffsets = true) {
  MemoryFiles files("callers.log", c.log);
  files.maxRead = c.conditions.maxRead;
  files.logReadableBytes = c.conditions.logReadableBytes;
  files.logReadsAtOffsets = atOffsets;
  RunOutcome outcome =
      runEngine(engine, files, {"/I", "callers.log", "/O", "report.txt"}, c.schedule);
  outcome.report = files.report;
  return outcome;
}

// "" when the two runs show the same, else the first difference.
std::string differenceBetween(const RunOutcome& one, const RunOutcome& many) {
  if (one.status != many.status)
    return "status " + std::to_string(one.status) + " on one thread, " +
           std::to_string(many.status) + " on several";
  if (std::string d = describeBytesDifference(one.errors, many.errors); !d.empty())
    return "standard error: " + d;
  if (std::string d = describeBytesDifference(one.report, many.report); !d.empty())
    return "report: " + d;
  if (std::string d = describeScreenDifference(one.screen, many.screen); !d.empty())
    return "final screen: " + d;
  if (one.finished != many.finished) return "the finished screens differ";
  if (one.questions != many.questions)
    return "frame questions: " + std::to_string(one.questions) + " against " +
           std::to_string(many.questions);
  if (one.frames.size() != many.frames.size())
    return "frames: " + std::to_string(one.frames.size()) + " against " +
           std::to_string(many.frames.size());
  for (std::size_t i = 0; i < one.frames.size(); ++i)
    if (one.frames[i] != many.frames[i]) return "frame " + std::to_string(i) + " differs";
  return "";
}

struct Setting {
  int threads;
  std::size_t chunkBytes;
};

// Every case against every setting, and the one-thread run against the
// reference engine; returns the outcome on one thread.
RunOutcome expectSameOnEverySetting(const Case& c, const std::vector<Setting>& settings) {
  SCOPED_TRACE(c.name);
  const std::string reference =
      compareEnginesOnLog(c.log, c.schedule, nullptr, c.conditions, {.settings = {{1, 0}}});
  EXPECT_TRUE(reference.empty()) << c.name << ": " << reference;
  const std::unique_ptr<ScanEngine> oneThread = makeProgramScanEngine({1, 0});
  // A log read in order, as a pipe, does not say how much is left after a
  // Ctrl-Z.
  const RunOutcome one = runOn(*oneThread, c);
  const RunOutcome oneInOrder = runOn(*oneThread, c, false);
  for (const Setting& setting : settings) {
    const std::unique_ptr<ScanEngine> engine =
        makeProgramScanEngine({setting.threads, setting.chunkBytes});
    for (const bool atOffsets : {true, false}) {
      const RunOutcome many = runOn(*engine, c, atOffsets);
      const std::string difference = differenceBetween(atOffsets ? one : oneInOrder, many);
      EXPECT_TRUE(difference.empty())
          << c.name << ", " << setting.threads << " threads, chunks of " << setting.chunkBytes
          << " bytes, read " << (atOffsets ? "at offsets" : "in order") << ": " << difference;
    }
  }
  return one;
}

const std::vector<Setting> kTinyChunks = {{2, 1}, {3, 7}, {8, 1}, {4, 64}, {2, 300}};
const std::vector<Setting> kAllSizes = {{2, 1},     {8, 1},     {3, 100},     {4, 4096},
                                        {2, 65536}, {8, 70001}, {16, 1 << 20}};

std::string generated(support::LogOptions options, int calls) {
  support::LogGenerator generator(options);
  std::string log;
  generator.appendStart(log);
  for (int i = 0; i < calls; ++i) generator.appendCall(log);
  generator.appendEnd(log);
  return log;
}

// A call of `name`, its lines ended by `end`.
std::string call(int number, std::string_view name, std::string_view end = "\r\n") {
  std::string s = "CALLER # " + std::to_string(number);
  s += end;
  s += std::string(name) + " called at 10:0" + std::to_string(number % 10) + " on 12/01/94";
  s += end;
  s += "2400 baud.";
  s += end;
  s += "msg entered Public Conference # 3";
  s += end;
  s += "Downloaded FILE" + std::to_string(number % 4) + ".ZIP";
  s += end;
  s += "Read Bulletin No. " + std::to_string(number % 60);
  s += end;
  s += "logged off at 11:1" + std::to_string(number % 7);
  s += end;
  return s;
}

TEST(ParallelScanTest, GeneratedLogsOfEveryKind) {
  using support::LogOptions;
  const std::vector<Case> cases = {
      {"ordinary, commas", generated(LogOptions{.seed = 21, .commas = true}, 1500)},
      {"line feeds only", generated(LogOptions{.seed = 22, .lineEnd = "\n"}, 800)},
      {"start from a node record",
       generated(LogOptions{.seed = 23, .startRecord = false}, 1200),
       {},
       FrameSchedule::sparse(23, 3)},
      {"no start, node or end records",
       generated(
           LogOptions{.seed = 24, .startRecord = false, .endRecord = false, .nodeRecords = false},
           1200)},
      {"Ctrl-Z tail", generated(LogOptions{.seed = 25, .ctrlZ = true}, 1000)},
      {"a very long record", generated(LogOptions{.seed = 26, .longRecord = 200000}, 600)},
      {"short reads",
       generated(LogOptions{.seed = 27, .commas = true}, 1000),
       {.maxRead = 777},
       FrameSchedule::sparse(27)},
      {"dates at the calendar's edges, odd dates",
       generated(LogOptions{.seed = 28, .commas = true, .dates = true}, 1500)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(expectSameOnEverySetting(c, kAllSizes).status, kExitCompleted);
}

// Records that begin with a double quote run to the next one across line
// ends, so a cut inside one is no record end.
TEST(ParallelScanTest, DoubleQuotesAcrossCuts) {
  std::string across(kStart);
  for (int i = 0; i < 40; ++i) {
    across += call(i, i % 3 ? "ANN LEE" : "BO DIAZ");
    if (i % 5 == 0) across += "\"quoted, with\r\nlogged off at 12:00\r\nlines\"\r\n";
    if (i % 7 == 0) across += "  \"closed\"  , after\r\n";
    if (i % 9 == 0) across += "\"\r\n\"";  // the closing quote begins a line
    if (i % 11 == 0) across += "\"nul\0inside\r\n\"x\r\n";
  }
  across += std::string(" 12-02-94 This callers log was ended !<<<<<<<<<<<<\r\n");

  std::string longQuote(kStart);
  longQuote += call(1, "ANN LEE");
  longQuote += "\"a quote over many chunks\r\n";
  for (int i = 0; i < 3000; ++i) longQuote += call(i, "IN QUOTES");
  longQuote += "\"\r\n" + call(2, "ANN LEE");

  std::string neverClosed(kStart);
  for (int i = 0; i < 30; ++i) neverClosed += call(i, "ANN LEE");
  neverClosed += "\"open to the end\r\n" + call(99, "BO DIAZ");

  for (const Case& c :
       {Case{"quotes here and there", across}, Case{"one quote over many chunks", longQuote},
        Case{"a quote never closed", neverClosed}})
    EXPECT_EQ(expectSameOnEverySetting(c, kTinyChunks).status, kExitCompleted);
}

// What the recognizer carries over a cut: an awaited caller line, the
// start not yet known, message visibility, an open call with its counts.
TEST(ParallelScanTest, StateAcrossCuts) {
  std::string log;  // no start record: the start comes from a late node record
  log += "first record without the start phrase\r\n";
  for (int i = 0; i < 30; ++i) {
    log += "CALLER # " + std::to_string(100 + i) + "\r\n";
    log += "ANN LEE called at 09:0" + std::to_string(i % 10) + "\r\n";
    log += "msg entered Non-Public Conference # 4\r\n";
    log += "msg entered Conference # 5\r\n";
    log +=
        "Uploaded X\r\nExecuted Door " + std::string(1, static_cast<char>('A' + i % 26)) + "\r\n";
    if (i == 17) log += "someone at the keyboard using Node 1\r\n";
    if (i % 2) log += "logged off at 09:5" + std::to_string(i % 10) + "\r\n";
  }
  log += "CALLER # 7\r\n";  // the caller line would be the next record
  EXPECT_EQ(expectSameOnEverySetting({"state across cuts", log}, kTinyChunks).status,
            kExitCompleted);
}

// The record rule at the cuts: empty lines, a carriage return after a line
// feed (no record end), lone carriage returns, commas, blanks, Ctrl-Z.
TEST(ParallelScanTest, RecordEndsAtCuts) {
  std::string mixed(kStart);
  for (int i = 0; i < 25; ++i) {
    mixed += call(i, "ANN LEE", i % 4 == 1 ? "\r" : "\r\n");
    mixed += "\r\n\r\n   \r\nbaud.\n\r\nhalf\n\r\n, 2400 baud.,LOCAL LOG ON\r\n";
  }
  const std::string ctrlZ = mixed + "\x1a" + call(5, "NEVER READ");
  std::string ctrlZAtCut(kStart);
  for (int i = 0; i < 20; ++i) ctrlZAtCut += call(i, "BO DIAZ");
  ctrlZAtCut += "\x1a\r\nlogged off at 12:00\r\n";
  const std::vector<Case> cases = {
      {"mixed record ends", mixed},
      {"Ctrl-Z in a later chunk", ctrlZ},
      {"Ctrl-Z right after a line end", ctrlZAtCut},
      {"Ctrl-Z alone", "\x1a"},
      {"empty log", ""},
      {"blanks only", "   "},
      {"one line without an end", "CALLER # 1"},
  };
  for (const Case& c : cases) expectSameOnEverySetting(c, kTinyChunks);
}

// Chunks of whole blocks: each chunk's last record ends in the block read
// after it, which begins the next chunk. Padding puts every byte of the
// records in turn at the block edges (a carriage return the last byte of a
// block, its line feed the first of the next); a line longer than a block
// crosses an edge, a log ends at one in a carriage return, a Ctrl-Z or a
// failed read comes in the block after one.
TEST(ParallelScanTest, RecordEndsAtBlockEdges) {
  constexpr std::size_t kBlock = LogReader::kBlockSize;
  std::string body;
  for (int i = 0; body.size() < 3 * kBlock; ++i) body += call(i, i % 3 ? "ANN LEE" : "BO DIAZ");
  std::string longLine(kStart);
  longLine += call(1, "ANN LEE");
  longLine += std::string(kBlock / 2, 'x') + "\n" + std::string(kBlock, 'y') + "\r\n";
  longLine += body;
  std::string endsInCr(kStart);
  while (endsInCr.size() < 2 * kBlock - 200) endsInCr += call(2, "BO DIAZ");
  endsInCr += std::string(2 * kBlock - 1 - endsInCr.size(), 'z') + "\r";
  std::string ctrlZ(kStart);
  ctrlZ +=
      std::string(kBlock - ctrlZ.size() - 20, 'w') + "\r\n" + body.substr(0, 40) + "\x1a" + body;

  std::vector<Case> cases = {{"a line longer than a block", longLine},
                             {"a carriage return at the end of the last block", endsInCr},
                             {"a Ctrl-Z in the block after a chunk", ctrlZ}};
  for (std::size_t padding = 0; padding < 48; ++padding) {
    std::string log(kStart);
    log += std::string(padding, ' ') + "\r\n" + body;
    cases.push_back(
        {"padded by " + std::to_string(padding), std::move(log), {}, FrameSchedule::never()});
  }
  cases.push_back({"a read failing in the block after a chunk",
                   cases.back().log,
                   {.logReadableBytes = kBlock + 100}});
  const std::vector<Setting> settings = {{2, kBlock}, {3, 2 * kBlock}, {4, kBlock + 1}};
  for (const Case& c : cases) expectSameOnEverySetting(c, settings);
}

// A record that stays open for megabytes (lines ending in a line feed
// alone, a double quote not closed for long) is read with the rest of the
// log by the fold alone, and the warnings count what the reader saw.
TEST(ParallelScanTest, RecordsOpenForMegabytes) {
  std::string lineFeeds(kStart);
  while (lineFeeds.size() < (9u << 20)) lineFeeds += call(3, "ANN LEE", "\n");
  lineFeeds += "\r\n" + call(4, "BO DIAZ") + "\x1a tail";

  std::string quote(kStart);
  quote += call(1, "ANN LEE") + "\"";
  while (quote.size() < (9u << 20)) quote += call(2, "IN QUOTES");
  quote += "\"\r\n" + call(5, "BO DIAZ");
  for (int i = 0; i < 2000; ++i) quote += call(i, "ANN LEE");

  const std::vector<Setting> settings = {{4, 65536}, {3, 1 << 20}};
  for (const Case& c : {Case{"line feeds alone for 9 MiB", lineFeeds, {}, FrameSchedule::never()},
                        Case{"a double quote open for 9 MiB", quote, {}, FrameSchedule::never()}}) {
    const RunOutcome one = expectSameOnEverySetting(c, settings);
    EXPECT_EQ(one.status, kExitCompleted);
    EXPECT_NE(one.errors.find("warning"), std::string::npos) << one.errors;
  }
}

// Field problems are listed with their record and line numbers; failed
// reads and cut errors end the run where the one-thread run ends it.
TEST(ParallelScanTest, ProblemsAndFailures) {
  std::string problems(kStart);
  for (int i = 0; i < 30; ++i) {
    problems += call(i, "ANN LEE");
    if (i % 6 == 0) problems += "baud. at the start\r\nCALLER # 5\r\nno caller here\r\n";
    if (i % 8 == 0) problems += "using Node too early\r\nThis callers log was ended early\r\n";
  }
  const RunOutcome listed = expectSameOnEverySetting({"field problems", problems}, kTinyChunks);
  EXPECT_NE(listed.errors.find("line"), std::string::npos) << listed.errors;

  std::string log(kStart);
  for (int i = 0; i < 200; ++i) log += call(i, i % 2 ? "ANN LEE" : "BO DIAZ");
  for (std::size_t readable : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{5000},
                               log.size() / 2, log.size() - 1}) {
    const Case c{"reads fail after " + std::to_string(readable) + " bytes",
                 log,
                 {.maxRead = 500, .logReadableBytes = readable}};
    EXPECT_EQ(expectSameOnEverySetting(c, kTinyChunks).status, kExitTrapped) << c.name;
  }
}

// The scan itself, below the run: the place it leaves (also where a read
// fails, at a chunk's first byte or inside one), the reader's statistics
// field by field, the record count.
// A read gives at most `most` bytes, and none beyond `readable`: a read
// from there fails, wherever the reads begin.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string_view bytes, std::size_t readable, std::size_t most, bool atOffsets)
      : bytes_(bytes), readable_(readable), most_(most), atOffsets_(atOffsets) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t got = readAt(0, buffer, size);
    bytes_.remove_prefix(got);
    readable_ -= got;
    return got;
  }
  std::optional<std::int64_t> bytesLeft() const override {
    return static_cast<std::int64_t>(bytes_.size());
  }
  bool readsAtOffsets() override { return atOffsets_; }
  std::size_t readAt(std::int64_t offset, char* buffer, std::size_t size) override {
    const auto at = static_cast<std::size_t>(offset);
    if (at >= bytes_.size()) return 0;
    if (at >= readable_) throw RunError(75, "the disk is gone");
    const std::size_t got = std::min({size, most_, bytes_.size() - at, readable_ - at});
    bytes_.copy(buffer, got, at);
    return got;
  }

 private:
  std::string_view bytes_;
  std::size_t readable_;
  std::size_t most_;
  bool atOffsets_;
};

class Unobserved final : public ScanObserver {};

// Notes everything the scan tells its observer, values and order.
class NotingObserver final : public ScanObserver {
 public:
  void firstRecord(std::string_view text) override { note("first record " + std::string(text)); }
  void startMissing() override { note("start missing"); }
  void callClosing(const CallShown& shown) override {
    note("closing " + numbers({shown.callsProcessed, shown.currentCallNumber, shown.userCount}) +
         " " + std::string(shown.lastCallerName));
  }
  void callClosed(const TotalsShown& shown) override {
    note("closed " + numbers({shown.totalHours, shown.totalMessages, shown.totalUploads,
                              shown.totalDoors, shown.totalBulletins, shown.totalDownloads,
                              shown.userCount}));
  }
  void recordsFolded(std::int64_t recordNumber) override {
    note("folded " + std::to_string(recordNumber));
  }

  std::vector<std::string> notes;

 private:
  void note(std::string what) { notes.push_back(std::move(what)); }
  static std::string numbers(std::initializer_list<float> values) {
    std::string text;
    for (const float value : values) text += std::to_string(value) + ",";
    return text;
  }
};

struct Scanned {
  ScanPlace place;
  int error = 0;
  LogReader::Statistics statistics;
  std::int64_t recordNumber = 0;
  float calls = 0;
  std::string json;  // everything the store holds, where the scan completed
};

Scanned scanOf(ByteSource& source, const ScanSettings& settings,
               const std::function<void(TallyStore&)>& prepare = nullptr,
               ScanObserver* told = nullptr) {
  TallyStore store;
  if (prepare) prepare(store);
  Unobserved unobserved;
  ScanObserver& observer = told != nullptr ? *told : unobserved;
  Scanned scanned;
  try {
    scanned.statistics = foldLogInChunks(source, store, observer, scanned.place, settings);
  } catch (const RunError& error) {
    scanned.error = error.number();
  }
  scanned.recordNumber = store.recordNumber;
  scanned.calls = store.callsProcessed;
  if (scanned.error == 0 && store.callsProcessed > 0) {
    assignPerformanceIndices(store);
    MemorySink json;
    writeJsonReport(store, ScanFacts("callers.log", store.recordNumber, 0), json);
    scanned.json = json.bytes();
  }
  return scanned;
}

Scanned scan(std::string_view log, std::size_t readable, const ScanSettings& settings,
             bool atOffsets = true, const std::function<void(TallyStore&)>& prepare = nullptr) {
  FailingSource source(log, readable, 1000, atOffsets);
  return scanOf(source, settings, prepare);
}

// What the observer of a scan hears, and how the scan ended.
std::vector<std::string> heard(std::string_view log, std::size_t readable,
                               const ScanSettings& settings, bool atOffsets,
                               const std::function<void(TallyStore&)>& prepare = nullptr) {
  FailingSource source(log, readable, 1000, atOffsets);
  NotingObserver observer;
  const Scanned scanned = scanOf(source, settings, prepare, &observer);
  observer.notes.push_back("ended with run error " + std::to_string(scanned.error));
  return observer.notes;
}

// "" when two scans leave the same, else the first difference.
std::string scanDifference(const Scanned& one, const Scanned& many) {
  std::string d;
  const auto same = [&d](std::string_view what, auto a, auto b) {
    if (d.empty() && a != b) d = std::string(what) + " differs";
  };
  same("the run error", one.error, many.error);
  same("the record number", one.place.recordNumber, many.place.recordNumber);
  same("the line number", one.place.lineNumber, many.place.lineNumber);
  same("the line of the failed read", one.place.failedReadLine, many.place.failedReadLine);
  same("the store's record number", one.recordNumber, many.recordNumber);
  same("the calls", one.calls, many.calls);
  same("the store", one.json, many.json);
  if (one.error != 0) return d;
  const LogReader::Statistics& a = one.statistics;
  const LogReader::Statistics& b = many.statistics;
  same("bareLineFeeds", a.bareLineFeeds, b.bareLineFeeds);
  same("bytesAfterCtrlZ", a.bytesAfterCtrlZ, b.bytesAfterCtrlZ);
  same("ctrlZOffset", a.ctrlZOffset, b.ctrlZOffset);
  same("restCounted", a.restCounted, b.restCounted);
  same("bytesNotRead", a.bytesNotRead, b.bytesNotRead);
  same("bytesRead", a.bytesRead, b.bytesRead);
  same("spanning records", a.spanningRecords.size(), b.spanningRecords.size());
  for (std::size_t i = 0; d.empty() && i < a.spanningRecords.size(); ++i) {
    same("a spanning record's line", a.spanningRecords[i].line, b.spanningRecords[i].line);
    same("a spanning record's lines", a.spanningRecords[i].lines, b.spanningRecords[i].lines);
    same("a spanning record's bytes", a.spanningRecords[i].bytes, b.spanningRecords[i].bytes);
    same("a spanning record's phrases", a.spanningRecords[i].phrases, b.spanningRecords[i].phrases);
  }
  same("spanningTotal.line", a.spanningTotal.line, b.spanningTotal.line);
  same("spanningTotal.lines", a.spanningTotal.lines, b.spanningTotal.lines);
  return d;
}

// Reads fail from every 97th byte on, in a chunk's body, in the cutter's
// window or at a cut; the Ctrl-Z lies at the end, or in the middle, where
// chunks of 9,000 bytes have it in a worker's bytes and smaller ones in a
// window of the cutter.
TEST(ParallelScanTest, PlaceAndStatisticsOfTheScan) {
  std::string body(kStart);
  for (int i = 0; i < 60; ++i) {
    body += call(i, "ANN LEE", i % 3 ? "\r\n" : "\n");
    if (i % 10 == 0) body += "\"two\r\nlines logged off at 10:00\"\r\n";
  }
  const std::string middle = body.substr(0, body.size() / 2 + 7) + "\x1a" + body;
  for (const std::string& log : {body + "\x1a and the rest", middle}) {
    std::vector<std::size_t> readables = {log.size()};
    for (std::size_t at = 0; at < log.size(); at += 97) readables.push_back(at);
    for (std::size_t readable : readables) {
      const Scanned one = scan(log, readable, {1, 0});
      for (const ScanSettings settings :
           {ScanSettings{2, 1}, ScanSettings{5, 50}, ScanSettings{3, 9000}}) {
        for (const bool atOffsets : {true, false}) {
          const std::string d = scanDifference(one, scan(log, readable, settings, atOffsets));
          EXPECT_TRUE(d.empty()) << d << ": Ctrl-Z at " << log.find('\x1a') << ", readable "
                                 << readable << ", chunks of " << settings.chunkBytes << ", read "
                                 << (atOffsets ? "at offsets" : "in order");
        }
      }
    }
  }
}

// The observer hears on several threads what it hears on one, in the same
// order: every close-out before and after its fold, every 4096 records,
// the first record and a missing start; up to a read that fails, a total
// that overflows at a close-out (heard before, not after), and on to the
// end of a log whose rest the fold reads itself (a double quote left open
// for more megabytes than the scan holds).
TEST(ParallelScanTest, TheObserverHearsWhatTheOneThreadScanTells) {
  using support::LogOptions;
  std::string quote(kStart);
  quote += call(1, "ANN LEE") + "\"";
  while (quote.size() < (9u << 20)) quote += call(2, "IN QUOTES");
  quote += "\"\r\n" + call(5, "BO DIAZ");
  for (int i = 0; i < 300; ++i) quote += call(i, i % 3 ? "ANN LEE" : "CY YU");
  const std::string many = generated(LogOptions{.seed = 51, .users = 700}, 6000);
  struct Heard {
    std::string name;
    std::string log;
    std::size_t readable;
    std::function<void(TallyStore&)> prepare;
  };
  const std::vector<Heard> cases = {
      {"generated, past 4096 records many times", many, many.size(), nullptr},
      {"no start record", generated(LogOptions{.seed = 52, .startRecord = false}, 300),
       std::string::npos, nullptr},
      {"no record at all", "\r\n  \r\n", std::string::npos, nullptr},
      {"a read failing halfway", many, many.size() / 2, nullptr},
      {"the total hours overflowing at the first close-out", many, many.size(),
       [](TallyStore& store) { store.totalHours = std::numeric_limits<float>::max(); }},
      {"a double quote open for 9 MiB", quote, quote.size(), nullptr},
  };
  for (const Heard& c : cases) {
    const std::size_t readable = std::min(c.readable, c.log.size());
    const std::vector<std::string> one = heard(c.log, readable, {1, 0}, true, c.prepare);
    ASSERT_GT(one.size(), 1u) << c.name;
    for (const ScanSettings settings :
         {ScanSettings{2, 64}, ScanSettings{3, 4096}, ScanSettings{8, 70001}}) {
      for (const bool atOffsets : {true, false}) {
        const std::vector<std::string> several =
            heard(c.log, readable, settings, atOffsets, c.prepare);
        std::size_t at = 0;
        while (at < one.size() && at < several.size() && one[at] == several[at]) ++at;
        EXPECT_TRUE(at == one.size() && at == several.size())
            << c.name << ", " << settings.threads << " threads, chunks of " << settings.chunkBytes
            << ", read " << (atOffsets ? "at offsets" : "in order") << ": heard " << several.size()
            << " things against " << one.size() << ", the first difference at " << at << ": "
            << (at < several.size() ? several[at] : "(nothing)") << " against "
            << (at < one.size() ? one[at] : "(nothing)");
      }
    }
  }
}

// Where the log reads at offsets, the cutter reads a window from where a
// cut may lie, and more when no record ends in it. With chunks of one or
// two bytes the window begins at a record's start; with three, a byte
// into it: records as long as a window or two, whose carriage return is
// the window's last byte (its line feed beyond the window) or just before
// or after it, and a line of line feeds alone longer than the windows.
TEST(ParallelScanTest, RecordEndsAtTheCuttersWindowEdges) {
  constexpr std::size_t kWindow = ScanSettings::kCutWindow;
  std::string log(kStart);
  int number = 0;
  for (const std::size_t edge : {kWindow, 2 * kWindow, 4 * kWindow}) {
    for (std::size_t length = edge - 1; length <= edge + 3; ++length) {
      log += call(number++, "ANN LEE");
      log += "Read Bulletin No. 3 " + std::string(length - 22, 'x') + "\r\n";
    }
  }
  log += call(number++, "BO DIAZ");
  for (int i = 0; i < 30; ++i) log += "line feeds alone " + std::string(1000, 'y') + "\n";
  log += "\r\n" + call(number, "ANN LEE");
  const std::vector<Setting> settings = {{2, 1}, {3, 2}, {4, 3}, {2, kWindow - 1}};
  EXPECT_EQ(expectSameOnEverySetting({"records about a window long", log}, settings).status,
            kExitCompleted);
}

// A log in memory whose reads of the byte at `gatedAt` wait until a read
// has begun at `opensAt` or later (for at most ten seconds).
class GatedSource final : public ByteSource {
 public:
  GatedSource(std::string_view bytes, std::size_t gatedAt, std::size_t opensAt)
      : bytes_(bytes), gatedAt_(gatedAt), opensAt_(opensAt) {}
  std::size_t read(char*, std::size_t) override {
    ADD_FAILURE() << "read in order";
    return 0;
  }
  std::optional<std::int64_t> bytesLeft() const override {
    return static_cast<std::int64_t>(bytes_.size());
  }
  bool readsAtOffsets() override { return true; }
  std::size_t readAt(std::int64_t offset, char* buffer, std::size_t size) override {
    const auto at = static_cast<std::size_t>(offset);
    std::unique_lock lock(mutex_);
    if (at >= opensAt_) {
      opened_ = true;
      changed_.notify_all();
    } else if (at <= gatedAt_ && gatedAt_ < at + size) {
      changed_.wait_for(lock, std::chrono::seconds(10), [this] { return opened_; });
    }
    lock.unlock();
    if (at >= bytes_.size()) return 0;
    return bytes_.copy(buffer, size, at);
  }
  bool opened() {
    const std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::string_view bytes_;
  std::size_t gatedAt_;
  std::size_t opensAt_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool opened_ = false;
};

// A Ctrl-Z that a worker finds among its chunk's bytes ends the log there,
// also when the cutter has cut chunks after it meanwhile: the worker's read
// waits until the cutter has read past the next chunk.
TEST(ParallelScanTest, ChunksCutPastACtrlZThatAWorkerFinds) {
  std::string log = generated(support::LogOptions{.seed = 52}, 400);
  constexpr std::size_t kChunk = 9000;
  ASSERT_GT(log.size(), 4 * kChunk);
  log[kChunk / 2] = '\x1a';
  MemorySource whole(log);
  const Scanned one = scanOf(whole, {1, 0});
  ASSERT_EQ(one.statistics.ctrlZOffset, static_cast<std::int64_t>(kChunk / 2));
  GatedSource gated(log, kChunk / 2, 2 * kChunk);
  EXPECT_EQ(scanDifference(one, scanOf(gated, {3, kChunk})), "");
  EXPECT_TRUE(gated.opened()) << "no chunk was cut past the Ctrl-Z";
}

// A log that grows or shrinks while the scan reads it at offsets: when a
// read first reaches `trigger`, the log takes its new size.
class ResizedSource final : public ByteSource {
 public:
  ResizedSource(std::string_view bytes, std::size_t size, std::size_t trigger, std::size_t newSize)
      : bytes_(bytes), size_(size), trigger_(trigger), newSize_(newSize) {}
  std::size_t read(char*, std::size_t) override {
    ADD_FAILURE() << "read in order";
    return 0;
  }
  std::optional<std::int64_t> bytesLeft() const override {
    return static_cast<std::int64_t>(size_.load());
  }
  bool readsAtOffsets() override { return true; }
  std::size_t readAt(std::int64_t offset, char* buffer, std::size_t size) override {
    const auto at = static_cast<std::size_t>(offset);
    if (at + size > trigger_) {
      const std::lock_guard lock(mutex_);
      if (!resized_) size_.store(newSize_);
      resized_ = true;
    }
    const std::size_t now = size_.load();
    if (at >= now) return 0;
    const std::size_t got = std::min(size, now - at);
    bytes_.copy(buffer, got, at);
    return got;
  }

 private:
  std::string_view bytes_;
  std::atomic<std::size_t> size_;
  std::size_t trigger_;
  std::size_t newSize_;
  std::mutex mutex_;
  bool resized_ = false;
};

// A log that grows as its end is reached is read to its new end, as one
// thread reads it; one cut short from half way is read as far as it was
// there, and scanned as the bytes read would be on one thread, without a
// record of what it no longer holds.
TEST(ParallelScanTest, LogResizedWhileRead) {
  const std::string log = generated(support::LogOptions{.seed = 51, .commas = true}, 600);
  const std::size_t third = log.size() / 3;
  for (const ScanSettings settings : {ScanSettings{2, 1}, ScanSettings{4, 700}}) {
    SCOPED_TRACE("chunks of " + std::to_string(settings.chunkBytes));
    MemorySource whole(log);
    const Scanned all = scanOf(whole, {1, 0});
    ASSERT_GT(all.json.size(), 1000u);
    ResizedSource growing(log, 2 * third + 5, 2 * third + 5, log.size());
    EXPECT_EQ(scanDifference(all, scanOf(growing, settings)), "");

    ResizedSource shrinking(log, log.size(), log.size() / 2, third);
    const Scanned cut = scanOf(shrinking, settings);
    ASSERT_EQ(cut.error, 0);
    const auto bytesRead = static_cast<std::size_t>(cut.statistics.bytesRead);
    EXPECT_GE(bytesRead, third);
    EXPECT_LE(bytesRead, log.size() / 2 + ScanSettings::kCutWindow + 700);
    MemorySource asRead(std::string_view(log).substr(0, bytesRead));
    EXPECT_EQ(scanDifference(scanOf(asRead, {1, 0}), cut), "");
  }
}

// Everything the store holds after the scan (through the JSON document,
// which lists it all: the users with their call dates, the tables, the
// event counters), on generated logs cut at every record end.
TEST(ParallelScanTest, StoreOfGeneratedLogs) {
  using support::LogOptions;
  const std::vector<std::string> logs = {
      generated(LogOptions{.seed = 31, .commas = true}, 1500),
      generated(LogOptions{.seed = 32, .startRecord = false, .nodeRecords = false}, 800),
      generated(LogOptions{.seed = 33, .users = 900, .ctrlZ = true}, 1500),
      generated(LogOptions{.seed = 34, .dates = true}, 1500),
  };
  for (const std::string& log : logs) {
    const Scanned one = scan(log, log.size(), {1, 0});
    ASSERT_GT(one.json.size(), 1000u);
    for (const ScanSettings settings :
         {ScanSettings{2, 1}, ScanSettings{8, 1}, ScanSettings{3, 900}}) {
      for (const bool atOffsets : {true, false}) {
        const Scanned many = scan(log, log.size(), settings, atOffsets);
        EXPECT_EQ(many.json, one.json)
            << settings.threads << " threads, chunks of " << settings.chunkBytes << ", read "
            << (atOffsets ? "at offsets" : "in order");
      }
    }
  }
}

// The whole store after the scan, on one thread and on several, from a
// store `prepare` sets up.
void expectSameStore(std::string_view name, const std::string& log,
                     const std::function<void(TallyStore&)>& prepare) {
  SCOPED_TRACE(std::string(name));
  const Scanned one = scan(log, log.size(), {1, 0}, true, prepare);
  ASSERT_EQ(one.error, 0);
  ASSERT_GT(one.json.size(), 1000u);
  for (const ScanSettings settings :
       {ScanSettings{2, 1}, ScanSettings{8, 1}, ScanSettings{3, 900}, ScanSettings{4, 65536}}) {
    const Scanned many = scan(log, log.size(), settings, true, prepare);
    EXPECT_EQ(many.error, 0);
    EXPECT_EQ(many.json, one.json)
        << settings.threads << " threads, chunks of " << settings.chunkBytes;
  }
}

// A chunk read on its worker with the log's start taken as known when it
// is not, or the other way round, is read again by the fold: logs with and
// without a start record, whose "using Node" records give the start where
// it is not known.
TEST(ParallelScanTest, ChunksReadWithTheWrongStartState) {
  using support::LogOptions;
  std::string nodes = "first record without the start phrase\r\n";
  for (int i = 0; i < 200; ++i) {
    nodes += call(i, "ANN LEE");
    nodes += "12/01/94 at 10:" + std::to_string(10 + i % 50) + ":00 using Node " +
             std::to_string(i % 9) + "\r\n";
  }
  const std::vector<std::string> logs = {
      nodes,
      generated(LogOptions{.seed = 43}, 600),
      generated(LogOptions{.seed = 44, .startRecord = false}, 600),
  };
  for (const std::string& log : logs) {
    const Scanned one = scan(log, log.size(), {1, 0});
    ASSERT_GT(one.json.size(), 1000u);
    for (const bool guess : {false, true}) {
      for (const ScanSettings settings : {ScanSettings{2, 1, guess}, ScanSettings{4, 200, guess}}) {
        const Scanned many = scan(log, log.size(), settings);
        EXPECT_EQ(many.json, one.json)
            << "start guessed " << (guess ? "known" : "unknown") << ", " << settings.threads
            << " threads, chunks of " << settings.chunkBytes;
      }
    }
  }
}

// A chunk's counts are added to the store as whole numbers only where
// that is adding one at a time: from counts just below 2^24, where single
// precision stops counting by one, they are added one at a time.
TEST(ParallelScanTest, CountsAtTheEdgeOfSinglePrecision) {
  using support::LogOptions;
  const std::string log = generated(LogOptions{.seed = 41, .commas = true}, 1200);
  for (const float below : {1.0f, 2.0f, 40.0f, 400.0f}) {
    const float edge = kExactCountLimit - below;
    expectSameStore(
        "counts " + std::to_string(below) + " below 2^24", log, [edge](TallyStore& store) {
          store.events.fill(edge);
          store.bulletinTable.reads.fill(edge);
          store.doorTable.uses.fill(edge);
          store.conferenceTable.publicMessages.fill(edge);
          store.conferenceTable.privateMessages.fill(edge);
          store.downloadTable.count[1] = edge;
          CallInProgress& call = store.callInProgress;
          for (float* counter :
               {&call.messages, &call.uploads, &call.downloads, &call.bulletins, &call.doors})
            *counter = edge;
        });
  }
}

// Callers are found by a chunk's own numbers for their names and the
// store's slots: names that come back in later chunks, that first call
// late, that differ in a letter's case or a blank, the empty name, a call
// closed out right after a cut without a caller line of its own, names
// left out; more distinct names (callers and downloads) than a worker
// keeps from chunk to chunk.
TEST(ParallelScanTest, CallerNamesAcrossChunks) {
  std::string log(kStart);
  const std::vector<std::string> names = {"ANN LEE", "ann lee", "ANN LEE ", "",
                                          "BO DIAZ", "CY YU",   "ANN LEE"};
  for (int i = 0; i < 300; ++i) {
    log += call(i, names[static_cast<std::size_t>(i) % names.size()]);
    if (i % 4 == 0) log += "Downloaded AGAIN.ZIP after\r\nlogged off at 12:00\r\n";
    if (i == 250) log += call(i, "LATE FIRST CALLER");
  }
  const auto leaveOut = [](TallyStore& store) { store.excludedNames.add("bo diaz"); };
  expectSameStore("names across chunks", log, nullptr);
  expectSameStore("names across chunks, one left out", log, leaveOut);

  using support::LogOptions;
  const std::string many = generated(LogOptions{.seed = 42, .users = 6000, .files = 5000}, 9000);
  expectSameStore("6,000 users, 5,000 files", many, nullptr);
}

// The scan's pool threads outlive it. A signal that ends the run, sent
// while the main thread holds it back (as it does while the outputs are
// put in place), must wait for the main thread rather than be taken by one
// of them, which would run the clean-up in the middle of the renames.
std::atomic<pid_t> gSignalTakenBy{0};
void noteWhoTookTheSignal(int) { gSignalTakenBy = gettid(); }

TEST(ParallelScanTest, PoolThreadsLeaveEndingSignalsToTheMainThread) {
  using namespace std::chrono_literals;
  const Case c{"generated", generated(support::LogOptions{.seed = 7}, 3000)};
  const std::unique_ptr<ScanEngine> engine = makeProgramScanEngine({8, 4096});
  EXPECT_EQ(runOn(*engine, c).status, 0);

  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = noteWhoTookTheSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  sigaddset(&held, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &held, &before);
  kill(getpid(), SIGUSR2);
  std::this_thread::sleep_for(200ms);
  const pid_t takenWhileHeld = gSignalTakenBy.load();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);  // the pending signal is taken here
  sigaction(SIGUSR2, &previous, nullptr);
  EXPECT_EQ(takenWhileHeld, 0) << "a pool thread took the signal while it was held back";
  EXPECT_EQ(gSignalTakenBy.load(), gettid());
}

}  // namespace
}  // namespace talwik::comparison
