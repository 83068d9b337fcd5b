/*
 * Runs one log through a plain reference engine and through the program's own engine under several
 * thread and chunk settings, and puts into words where they disagree; an empty string means they
 * agree. One path runs the whole program against files held in memory and compares exit status,
 * errors, files, screens and frames. The other runs the scan alone and compares the store, place
 * and statistics it leaves. Both take the plain result once and hold every setting against it.
 * Frames are recorded as hashes, so a differing frame is shown by running both engines again,
 * which needs a runner that repeats itself exactly.
 */
#include "comparison/engine_comparison.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "base/clock.h"
#include "base/run_error.h"
#include "reference/reference_engine.h"

namespace talwik::comparison {

namespace {

// Scrambles 64 bits with the SplitMix64 finalizer. Each step can be undone, so different inputs
// give different outputs, and the unsigned products wrap by definition. Zero maps to zero.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A log source that hands out at most `maxRead` bytes a read, as a pipe
// may, and fails once `readable` bytes have been read.
class ShortReadSource final : public ByteSource {
 public:
  // Keeps a view, not a copy, so the text must outlive the source. std::string::npos for either
  // number means in effect no limit.
  ShortReadSource(std::string_view bytes, std::size_t maxRead, std::size_t readable)
      : bytes_(bytes), maxRead_(maxRead), left_(readable) {}
  std::size_t read(char* buffer, std::size_t size) override {
    // The error comes on the read after the last readable byte, and only while log bytes remain.
    // With 10 bytes and `readable` 4, one read gives 4 and the next throws; with `readable` 10 the
    // log ends normally with a read of 0.
    if (size > 0 && left_ == 0 && !bytes_.empty()) throw RunError(kPathFileAccessError);
    // Taking the remaining size into the minimum keeps remove_prefix within its precondition and
    // makes the result 0 at the end of the log.
    const std::size_t got = std::min({size, maxRead_, left_, bytes_.size()});
    bytes_.copy(buffer, got);
    bytes_.remove_prefix(got);
    left_ -= got;
    return got;
  }

 private:
  std::string_view bytes_;
  std::size_t maxRead_;
  // Counts down from `readable`; zero with bytes still unread is what triggers the error.
  std::size_t left_;
};

// A report sink whose bytes stay readable after the run has closed it, and
// that fills up like a disk at `capacity` bytes.
class ReportSink final : public ByteSink {
 public:
  // The string belongs to the caller and must outlive the sink; that is why the bytes can still be
  // read once the sink is gone.
  ReportSink(std::string& bytes, std::size_t capacity) : bytes_(bytes), capacity_(capacity) {}
  void write(std::string_view bytes) override {
    // After a close, an abandon or a full disk, further writes are dropped without a second error.
    if (closed_) return;
    // Written as a subtraction because adding to a capacity near npos could wrap. It relies on the
    // string holding no more than `capacity_` bytes. With capacity 10 and 8 bytes held, a write of
    // 5 stores 2 and then throws.
    if (bytes.size() > capacity_ - bytes_.size()) {
      bytes_.append(bytes.substr(0, capacity_ - bytes_.size()));
      // Set before the throw, so that a write made while the error is being handled adds nothing.
      closed_ = true;
      throw RunError(kDiskFull);
    }
    bytes_.append(bytes);
  }
  void close() override { closed_ = true; }
  // Written in place: what was written stays.
  void abandon() override { closed_ = true; }

 private:
  std::string& bytes_;
  std::size_t capacity_;
  bool closed_ = false;
};

// Gives the characters of one row without its trailing blanks. On a blank row find_last_not_of
// returns npos, npos + 1 wraps to 0, and the erase empties the text.
std::string rowText(const ScreenState& screen, int row) {
  std::string text;
  for (int column = 1; column <= Screen::kColumns; ++column)
    text += static_cast<char>(screen.cell(row, column).ch);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Passes the character through escaped() as a single byte, so a control or graphics byte appears
// as an escape. The temporary string lives until snprintf has returned, which keeps its c_str()
// valid.
std::string cellText(const Cell& cell) {
  char text[64];
  std::snprintf(text, sizeof text, "'%s' in %d on %d",
                escaped(std::string_view(reinterpret_cast<const char*>(&cell.ch), 1)).c_str(),
                cell.foreground, cell.background);
  return text;
}

}  // namespace

// Takes a copy that later drawing cannot change. Screen positions count from 1 and the array from
// 0, so row 2, column 1 lands at index kColumns.
ScreenState ScreenState::of(const Screen& screen) {
  ScreenState state;
  for (int row = 1; row <= Screen::kRows; ++row)
    for (int column = 1; column <= Screen::kColumns; ++column)
      state.cells[static_cast<std::size_t>((row - 1) * Screen::kColumns + column - 1)] =
          screen.cell(row, column);
  state.row = screen.row();
  state.column = screen.column();
  state.foreground = screen.foreground();
  state.background = screen.background();
  return state;
}

// Hashes the cells as raw memory, which works only while a cell has no padding and the cells are
// contiguous. std::hash promises equal results only within one run of a program, so these values
// are for comparing, not for storing.
std::uint64_t screenHash(const Screen& screen) {
  // The cells lie row after row in one array, three bytes each.
  static_assert(sizeof(Cell) == 3);
  const Cell* first = &screen.cell(1, 1);
  // Checks that the last cell lies where one unbroken array would put it. A change of the screen's
  // storage would otherwise make the view below read the wrong memory.
  assert(&screen.cell(Screen::kRows, Screen::kColumns) ==
         first + Screen::kRows * Screen::kColumns - 1);
  const std::string_view cells(reinterpret_cast<const char*>(first),
                               sizeof(Cell) * Screen::kRows * Screen::kColumns);
  // The cursor and the current colours count too: two frames with equal cells but different
  // cursors must not pass as the same.
  const int place[] = {screen.row(), screen.column(), screen.foreground(), screen.background()};
  const std::string_view rest(reinterpret_cast<const char*>(place), sizeof place);
  // One hash is mixed before the exclusive or; two equal hashes would otherwise cancel to zero.
  return mix(std::hash<std::string_view>{}(cells) ^ mix(std::hash<std::string_view>{}(rest)));
}

// The answer depends only on the schedule and the question's number, not on time or engine, so two
// engines that ask the same questions get frames at the same points.
bool FrameSchedule::due(std::uint64_t question) const {
  switch (kind_) {
    case Kind::kEvery:
      return true;
    case Kind::kNever:
      return false;
    case Kind::kSparse:
      // Multiplying by an odd constant spreads neighbouring seeds far apart before the question is
      // added. `spacing_` must not be zero, as it is the divisor; a spacing of 1 makes every
      // question due.
      return mix(seed_ * 0x9E3779B97F4A7C15ULL + question) % spacing_ == 0;
  }
  return false;
}

std::string FrameSchedule::name() const {
  switch (kind_) {
    case Kind::kEvery:
      return "a frame at every question";
    case Kind::kNever:
      return "no frame at any question";
    // Names both the seed and the spacing, which together are enough to repeat the schedule of a
    // failed comparison.
    case Kind::kSparse:
      return "a frame at about one question in " + std::to_string(spacing_) + " (seed " +
             std::to_string(seed_) + ")";
  }
  return "";
}

// Stores only a hash for each frame and a full copy of at most one, which keeps long runs small.
// The test must come before the push_back: frames_.size() is then the index of the frame being
// drawn, counted from 0.
void RecordingDisplay::update(const Screen& screen) {
  if (keepFrame_ && *keepFrame_ == frames_.size()) kept_ = ScreenState::of(screen);
  frames_.push_back(Frame{questions_, screenHash(screen)});
}

// Appends rather than overwrites, so that an engine finishing the display twice is noticed by the
// count.
void RecordingDisplay::finish(const Screen& screen) {
  finished_.push_back(ScreenState::of(screen));
}

// runEngine recognises the plain engine by its address, so this has to return the same object at
// each call.
ScanEngine& plainEngine() { return reference::referenceEngine(); }
ScanEngine& fastEngine() { return programScanEngine(); }

// The pairs are threads and chunk bytes, with 0 leaving the choice to the run. {0, 0} makes
// compareEngines use the program's own shared engine instead of building one.
const std::vector<ScanSettings>& wholeLogSettings() {
  static const std::vector<ScanSettings> settings = {{1, 0}, {0, 0}, {3, 4096}};
  return settings;
}

// Chunks from 1 to 300 bytes put boundaries inside lines and records, even between a carriage
// return and its line feed, where joining the chunks is hardest.
const std::vector<ScanSettings>& tinyChunkSettings() {
  static const std::vector<ScanSettings> settings = {{2, 1}, {3, 1},  {8, 1},
                                                     {2, 7}, {3, 64}, {8, 300}};
  return settings;
}

// Copies the first list, then appends the second. Both begin() and end() come from the same static
// vector, so the two calls form a valid range.
const std::vector<ScanSettings>& everySetting() {
  static const std::vector<ScanSettings> settings = [] {
    std::vector<ScanSettings> all = wholeLogSettings();
    all.insert(all.end(), tinyChunkSettings().begin(), tinyChunkSettings().end());
    return all;
  }();
  return settings;
}

// {1, 0} gives "1 thread", {2, 1} gives "2 threads, chunks of 1 byte" and {3, 4096} gives "3
// threads, chunks of 4096 bytes".
std::string settingName(const ScanSettings& settings) {
  if (settings.threads == 0 && settings.chunkBytes == 0)
    return "the threads and chunks a run chooses";
  std::string name = settings.threads == 0   ? std::string("the threads a run chooses")
                     : settings.threads == 1 ? std::string("1 thread")
                                             : std::to_string(settings.threads) + " threads";
  if (settings.chunkBytes != 0) {
    name += ", chunks of " + std::to_string(settings.chunkBytes) + " byte";
    if (settings.chunkBytes != 1) name += "s";
  }
  return name;
}

// Runs the program once with everything but the files built afresh here. The outcome's report,
// reportOpened and outputs are left untouched, because only the caller knows its file system; it
// fills them in afterwards, as compareEnginesOnLog does.
RunOutcome runEngine(ScanEngine& engine, FileSystem& files,
                     const std::vector<std::string>& arguments, const FrameSchedule& schedule,
                     std::optional<std::size_t> keepFrame, std::string_view typed,
                     const RunOptions& options) {
  // The reference engine's runs write their screen byte by byte.
  std::unique_ptr<Screen> screenOfRun;
  if (&engine == &plainEngine()) {
    screenOfRun = std::make_unique<reference::PlainScreen>();
  } else {
    screenOfRun = std::make_unique<Screen>();
  }
  Screen& screen = *screenOfRun;
  std::istringstream input{std::string(typed)};
  LineInput keyboard(input);
  RecordingDisplay display(schedule, keepFrame);
  Console console(screen, keyboard, display);
  // The same reading for every run, so no time or date taken from the clock can differ between two
  // engines.
  FixedClock clock(ClockReading{1994, 12, 2, 23, 59, 59, 50});
  std::ostringstream errors;
  RunEnvironment environment{files, console, clock, errors, engine};
  environment.options = options;

  RunOutcome outcome;
  outcome.status = runTalwik(arguments, environment);
  outcome.errors = errors.str();
  // Copied now because the screen is destroyed when this function returns.
  outcome.screen = ScreenState::of(screen);
  outcome.finished = display.finished();
  outcome.questions = display.questions();
  outcome.frames = display.frames();
  outcome.keptFrame = display.keptFrame();
  return outcome;
}

// Makes bytes printable on one line. `limit` counts input bytes, not characters written: "abcde"
// with limit 3 becomes "abc... (5 bytes)".
std::string escaped(std::string_view bytes, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Plain char may be signed; without the cast, byte 0x81 would be negative, fail the range test
    // properly but print as a long run of f digits.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // Doubling the backslash keeps a literal backslash in the data distinct from one that begins
    // an escape.
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte >= 32 && byte < 127) {
      text += static_cast<char>(byte);
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\n') {
      text += "\\n";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      text += hex;
    }
  }
  if (bytes.size() > limit) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

std::string describeBytesDifference(std::string_view plain, std::string_view fast) {
  if (plain == fast) return "";
  // If one text is a prefix of the other, the search stops at the shorter length, and that length
  // is the offset reported.
  const std::size_t common = std::min(plain.size(), fast.size());
  std::size_t at = 0;
  while (at < common && plain[at] == fast[at]) ++at;
  // Starts 40 bytes early for context, without letting the unsigned subtraction wrap: a difference
  // at 100 shows from 60, one at 10 from 0. `from` never passes the end of either text, so both
  // substr calls are valid. A size added by escaped() is that of the tail, not of the whole text.
  const std::size_t from = at < 40 ? 0 : at - 40;
  std::ostringstream out;
  out << "first differing byte at offset " << at << " (plain " << plain.size() << " bytes, fast "
      << fast.size() << " bytes)\n"
      << "  plain from offset " << from << ": \"" << escaped(plain.substr(from), 120) << "\"\n"
      << "  fast from offset " << from << ":  \"" << escaped(fast.substr(from), 120) << "\"\n";
  return out.str();
}

// Details only the first differing row, to keep a failure readable, but still checks the cursor
// and the colours after it. A difference in colour alone would not show in the row texts, hence
// the description of the cell.
std::string describeScreenDifference(const ScreenState& plain, const ScreenState& fast) {
  if (plain == fast) return "";
  std::ostringstream out;
  for (int row = 1; row <= Screen::kRows; ++row) {
    int column = 1;
    // The column bound is tested first, so no cell beyond the row is read; running past it means
    // the row is equal.
    while (column <= Screen::kColumns && plain.cell(row, column) == fast.cell(row, column))
      ++column;
    if (column > Screen::kColumns) continue;
    out << "first differing row " << row << ", column " << column << ": plain "
        << cellText(plain.cell(row, column)) << ", fast " << cellText(fast.cell(row, column))
        << "\n  plain row " << row << ": \"" << escaped(rowText(plain, row)) << "\"\n"
        << "  fast row " << row << ":  \"" << escaped(rowText(fast, row)) << "\"\n";
    break;
  }
  if (plain.row != fast.row || plain.column != fast.column)
    out << "cursor: plain row " << plain.row << " column " << plain.column << ", fast row "
        << fast.row << " column " << fast.column << "\n";
  if (plain.foreground != fast.foreground || plain.background != fast.background)
    out << "colours: plain " << plain.foreground << " on " << plain.background << ", fast "
        << fast.foreground << " on " << fast.background << "\n";
  return out.str();
}

namespace {

// The differences between the plain run and one fast run, "" for none.
// `run` runs each engine again where a frame differs, to show it.
std::string describeRunDifference(const EngineRunner& run, const RunOutcome& plain,
                                  const RunOutcome& fast, ScanEngine& fastEngine) {
  std::ostringstream out;
  if (plain.status != fast.status)
    out << "exit status: plain " << plain.status << ", fast " << fast.status << "\n";
  if (plain.errors != fast.errors)
    out << "standard error: plain \"" << escaped(plain.errors) << "\", fast \""
        << escaped(fast.errors) << "\"\n";
  if (plain.reportOpened != fast.reportOpened)
    out << "report file opened: plain " << plain.reportOpened << ", fast " << fast.reportOpened
        << "\n";
  if (std::string report = describeBytesDifference(plain.report, fast.report); !report.empty())
    out << "report: " << report;
  for (const auto& [name, bytes] : plain.outputs) {
    const auto other = fast.outputs.find(name);
    if (other == fast.outputs.end()) {
      out << name << ": written by plain only\n";
    } else if (std::string d = describeBytesDifference(bytes, other->second); !d.empty()) {
      out << name << ": " << d;
    }
  }
  // Only names the plain run lacks are left to find here; shared names were compared in the loop
  // above.
  for (const auto& [name, bytes] : fast.outputs)
    if (!plain.outputs.contains(name)) out << name << ": written by fast only\n";
  if (std::string screen = describeScreenDifference(plain.screen, fast.screen); !screen.empty())
    out << "final screen: " << screen;
  // The screens are paired by index, which makes sense and stays in range only when both counts
  // agree.
  if (plain.finished.size() != fast.finished.size()) {
    out << "display finished: plain " << plain.finished.size() << " times, fast "
        << fast.finished.size() << " times\n";
  } else {
    for (std::size_t i = 0; i < plain.finished.size(); ++i) {
      std::string screen = describeScreenDifference(plain.finished[i], fast.finished[i]);
      if (!screen.empty()) out << "screen handed to finish(): " << screen;
    }
  }
  if (plain.questions != fast.questions)
    out << "frame questions: plain " << plain.questions << ", fast " << fast.questions << "\n";

  const std::size_t common = std::min(plain.frames.size(), fast.frames.size());
  // A frame matches when both its hash and its question count match, so the same picture drawn at
  // another moment also counts as a difference.
  std::size_t at = 0;
  while (at < common && plain.frames[at] == fast.frames[at]) ++at;
  // False only when both lists are equal throughout. If plain drew 5 frames, fast drew 7 and the
  // first 5 match, `at` is 5: the difference is reported, but there is no pair of frames to show.
  if (at < plain.frames.size() || at < fast.frames.size()) {
    out << "frames: plain drew " << plain.frames.size() << ", fast drew " << fast.frames.size()
        << "; first difference at frame " << at << " of the run";
    if (at < common) {
      out << " (asked after " << plain.frames[at].questionsBefore << " and "
          << fast.frames[at].questionsBefore << " frame questions)\n";
      // The first runs kept no picture of this frame, only its hash, so both engines run again
      // with `at` as the frame to keep.
      const RunOutcome plainAgain = run(plainEngine(), at);
      // The parameter hides the function of the same name, so this is the engine under comparison
      // with its own setting, not necessarily the shared one.
      const RunOutcome fastAgain = run(fastEngine, at);
      // A kept frame is missing when the second run drew too few frames to reach it.
      if (plainAgain.keptFrame && fastAgain.keptFrame) {
        const std::string screen =
            describeScreenDifference(*plainAgain.keptFrame, *fastAgain.keptFrame);
        out << "  screen of that frame: "
            << (screen.empty() ? "the same (the frames were asked at different moments)\n"
                               : screen);
      } else {
        out << "  a second run did not reach that frame: the runs are not repeatable\n";
      }
    } else {
      out << "\n";
    }
  }
  return out.str();
}

}  // namespace

namespace {

// The report of a program engine asked for several threads is formatted on
// as many from the first user on, in pieces of a few slots, so that every
// compared log reaches the roster's form on threads; on one thread it is
// written in pieces on the calling thread.
ReportSettings reportSettingsFor(const ScanSettings& setting) {
  ReportSettings report;
  report.threads = setting.threads;
  // For 0 or 1 threads the other two settings keep their defaults.
  if (setting.threads > 1) {
    report.severalThreadsFrom = 1;
    report.slotsPerPiece = 7;
  }
  return report;
}

}  // namespace

// `status`, which may be null, receives the plain run's exit status whatever the fast runs return.
// Differences from several settings are joined, each under its setting's name, so one failing
// setting does not hide the next.
std::string compareEngines(const EngineRunner& run, int* status,
                           const std::vector<ScanSettings>& settings) {
  const RunOutcome plain = run(plainEngine(), std::nullopt);
  if (status != nullptr) *status = plain.status;
  std::string differences;
  for (const ScanSettings& setting : settings) {
    // The default setting is the engine every run uses, as the program
    // keeps it.
    std::unique_ptr<ScanEngine> made;
    const bool chosen = setting.threads == 0 && setting.chunkBytes == 0;
    if (!chosen) made = makeProgramScanEngine(setting, reportSettingsFor(setting));
    // `made` owns the engine for the rest of this pass, and `fast` must not outlive it:
    // describeRunDifference may still run that engine again.
    ScanEngine& fast = chosen ? fastEngine() : *made;
    const RunOutcome outcome = run(fast, std::nullopt);
    const std::string difference = describeRunDifference(run, plain, outcome, fast);
    if (!difference.empty())
      differences += "fast engine on " + settingName(setting) + ":\n" + difference;
  }
  return differences;
}

std::unique_ptr<ByteSource> MemoryFiles::openLog(std::string_view name) {
  if (name != logName_) throw RunError(kFileNotFound);
  // Short reads and failing reads exist only in the in-order source, so a limit on either wins
  // over reading at offsets. Each call makes a new source that starts at the log's first byte.
  if (logReadableBytes != std::string::npos || maxRead != std::string::npos || !logReadsAtOffsets)
    return std::make_unique<ShortReadSource>(log_, maxRead, logReadableBytes);
  return std::make_unique<MemorySource>(log_);
}

// The first name opened becomes the report; opening that name again empties and rewrites it, and
// other names go to `outputs`. The refusals come before anything is cleared, so a failed open
// leaves earlier contents alone.
std::unique_ptr<ByteSink> MemoryFiles::openReport(std::string_view name) {
  if (name == logName_) throw RunError(kFileAlreadyOpen);
  if (name.empty() || name.find('/') != std::string_view::npos) throw RunError(kPathNotFound);
  if (reportName_.empty() || name == reportName_) {
    reportName_ = std::string(name);
    report.clear();
    reportOpened = true;
    return std::make_unique<ReportSink>(report, reportCapacity);
  }
  // The lookup creates the entry, so a file that was opened but received no bytes still appears in
  // the comparison. Only the report is held to reportCapacity.
  std::string& bytes = outputs[std::string(name)];
  bytes.clear();
  return std::make_unique<ReportSink>(bytes, std::string::npos);
}

// Asks for the JSON and CSV files as well, so that their bytes are compared along with the report.
std::string compareEnginesOnLog(std::string_view log, const FrameSchedule& schedule, int* status,
                                LogFileConditions conditions, const ComparedRun& compared) {
  RunOptions options;
  options.jsonFile = std::string(kJsonName);
  options.csvFile = std::string(kCsvName);
  options.excludedNames = compared.excludedNames;
  return compareEngines(
      [&](ScanEngine& engine, std::optional<std::size_t> keepFrame) {
        // A new file system for each run, including the repeated ones, so no run finds files left
        // by another.
        MemoryFiles files("callers.log", log);
        files.maxRead = conditions.maxRead;
        files.logReadableBytes = conditions.logReadableBytes;
        files.logReadsAtOffsets = conditions.readsAtOffsets;
        files.reportCapacity = conditions.reportCapacity;
        RunOutcome outcome = runEngine(engine, files, {"/I", "callers.log", "/O", "report.txt"},
                                       schedule, keepFrame, "", options);
        outcome.report = std::move(files.report);
        outcome.reportOpened = files.reportOpened;
        outcome.outputs = std::move(files.outputs);
        return outcome;
      },
      status, compared.settings);
}

namespace {

class Unwatched final : public ScanObserver {};

// Collects the differences of two stores, member by member.
class StoreDifferences {
 public:
  // Returns nothing; a difference shows only as text added to out_.
  template <typename T>
  void same(std::string_view what, const T& plain, const T& fast) {
    if (!(plain == fast))
      out_ << what << ": plain " << shown(plain) << ", fast " << shown(fast) << "\n";
  }
  // Chosen over the template for floats. Comparing bits is stricter than ==: 0.0 and -0.0 differ,
  // while two NaNs with the same bits agree.
  void same(std::string_view what, float plain, float fast) {
    if (std::bit_cast<std::uint32_t>(plain) != std::bit_cast<std::uint32_t>(fast))
      out_ << what << ": plain " << shown(plain) << ", fast " << shown(fast) << "\n";
  }
  // Column `what` of a table, slot by slot; the first few differing slots.
  template <typename Column>
  void sameColumn(std::string_view what, const Column& plain, const Column& fast) {
    // Unequal lengths are reported, and the slots both columns have are still compared.
    if (plain.size() != fast.size()) {
      out_ << what << ": plain " << plain.size() << " slots, fast " << fast.size() << "\n";
    }
    // Stops after three differing slots, since one early slip can shift a whole column.
    int shownSlots = 0;
    for (std::size_t i = 0; i < plain.size() && i < fast.size() && shownSlots < 3; ++i) {
      // As same() gives no result, growth of the collected text tells whether this slot differed.
      const std::string before = out_.str();
      same(std::string(what) + "[" + std::to_string(i) + "]", plain[i], fast[i]);
      if (out_.str() != before) ++shownSlots;
    }
  }
  std::string text() const { return out_.str(); }

 private:
  static std::string shown(const std::string& text) { return "\"" + escaped(text, 80) + "\""; }
  static std::string shown(float value) {
    char text[48];
    // Nine significant digits are enough to tell any two different floats apart, so a difference
    // in the last bit is visible.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
  }
  template <typename T>
  static std::string shown(const T& value) {
    // The branch is chosen at compile time because std::to_string does not accept the other types.
    // Their difference is still reported, only without its values.
    if constexpr (std::is_arithmetic_v<T>) {
      return std::to_string(value);
    } else {
      return "(other)";
    }
  }

  std::ostringstream out_;
};

}  // namespace

// Scans without report or screen. A run error is recorded in the result instead of passed on, so
// that two failing scans can be compared by error number and by how far they got.
ScanResult scanWith(ScanEngine& engine, std::string_view log,
                    const std::vector<std::string>& excludedNames, std::size_t maxRead) {
  ScanResult result;
  for (const std::string& name : excludedNames) result.store.excludedNames.add(name);
  Unwatched observer;
  ShortReadSource inOrder(log, maxRead, std::string::npos);
  MemorySource atOffsets(log);
  // The cast gives both branches a common type; the two source classes are otherwise unrelated.
  ByteSource& source = maxRead == std::string::npos ? static_cast<ByteSource&>(atOffsets) : inOrder;
  try {
    // When the scan throws, this assignment does not happen and the statistics keep their initial
    // values. The store and the place are passed in directly, so they keep what was written before
    // the error.
    result.statistics = engine.scan(source, result.store, observer, result.place);
  } catch (const RunError& error) {
    result.error = error.number();
  }
  return result;
}

// Members are listed by hand: one added to the store goes uncompared until it gets a line here.
std::string describeStoreDifference(const TallyStore& plain, const TallyStore& fast) {
  StoreDifferences d;
  d.same("expectCallerLine", plain.expectCallerLine, fast.expectCallerLine);
  d.same("startKnown", plain.startKnown, fast.startKnown);
  d.same("currentCallNumber", plain.currentCallNumber, fast.currentCallNumber);
  d.same("highestCallNumber", plain.highestCallNumber, fast.highestCallNumber);
  d.same("lowestCallNumber", plain.lowestCallNumber, fast.lowestCallNumber);
  d.same("logStartText", plain.logStartText, fast.logStartText);
  d.same("logEndText", plain.logEndText, fast.logEndText);
  const CallInProgress& a = plain.callInProgress;
  const CallInProgress& b = fast.callInProgress;
  d.same("callInProgress.callerName", a.callerName, b.callerName);
  d.same("callInProgress.logonHour", a.logonHour, b.logonHour);
  d.same("callInProgress.logonMinute", a.logonMinute, b.logonMinute);
  d.same("callInProgress.logoffHour", a.logoffHour, b.logoffHour);
  d.same("callInProgress.logoffMinute", a.logoffMinute, b.logoffMinute);
  d.same("callInProgress.date", a.date, b.date);
  d.same("callInProgress.messages", a.messages, b.messages);
  d.same("callInProgress.uploads", a.uploads, b.uploads);
  d.same("callInProgress.downloads", a.downloads, b.downloads);
  d.same("callInProgress.bulletins", a.bulletins, b.bulletins);
  d.same("callInProgress.doors", a.doors, b.doors);
  d.same("lastCallerSlot", plain.lastCallerSlot, fast.lastCallerSlot);
  d.same("messageVisibility", plain.messageVisibility, fast.messageVisibility);
  d.same("callsProcessed", plain.callsProcessed, fast.callsProcessed);
  d.same("userCount", plain.userCount, fast.userCount);
  d.same("totalHours", plain.totalHours, fast.totalHours);
  d.same("totalMessages", plain.totalMessages, fast.totalMessages);
  d.same("totalUploads", plain.totalUploads, fast.totalUploads);
  d.same("totalDownloads", plain.totalDownloads, fast.totalDownloads);
  d.same("totalBulletins", plain.totalBulletins, fast.totalBulletins);
  d.same("totalDoors", plain.totalDoors, fast.totalDoors);
  d.sameColumn("callsByHour", plain.callsByHour, fast.callsByHour);
  d.same("callsAtOtherHours", plain.callsAtOtherHours, fast.callsAtOtherHours);
  d.same("callsByDate.undatedCalls", plain.callsByDate.undatedCalls, fast.callsByDate.undatedCalls);
  // The loop below walks only the plain dates. Equal counts together with every plain date being
  // found imply the same set of dates, so a date known to fast alone is caught here or as a
  // missing plain one.
  d.same("callsByDate: dates", plain.callsByDate.days.size(), fast.callsByDate.days.size());
  for (const auto& [key, day] : plain.callsByDate.days) {
    const auto other = fast.callsByDate.days.find(key);
    const std::string at = "callsByDate[" + std::to_string(key) + "]";
    if (other == fast.callsByDate.days.end()) {
      d.same(at + " present", true, false);
      continue;
    }
    d.same(at + ".calls", day.calls, other->second.calls);
    d.same(at + ".hours", day.hours, other->second.hours);
  }
  d.sameColumn("events", plain.events, fast.events);
  const UserTable& u = plain.userTable;
  const UserTable& v = fast.userTable;
  d.sameColumn("userTable.name", u.name, v.name);
  d.sameColumn("userTable.calls", u.calls, v.calls);
  d.sameColumn("userTable.hours", u.hours, v.hours);
  d.sameColumn("userTable.messages", u.messages, v.messages);
  d.sameColumn("userTable.uploads", u.uploads, v.uploads);
  d.sameColumn("userTable.downloads", u.downloads, v.downloads);
  d.sameColumn("userTable.bulletins", u.bulletins, v.bulletins);
  d.sameColumn("userTable.doors", u.doors, v.doors);
  d.sameColumn("userTable.index", u.index, v.index);
  d.sameColumn("userTable.firstDate", u.firstDate, v.firstDate);
  d.sameColumn("userTable.lastDate", u.lastDate, v.lastDate);
  d.sameColumn("conferenceTable.publicMessages", plain.conferenceTable.publicMessages,
               fast.conferenceTable.publicMessages);
  d.sameColumn("conferenceTable.privateMessages", plain.conferenceTable.privateMessages,
               fast.conferenceTable.privateMessages);
  d.sameColumn("bulletinTable.reads", plain.bulletinTable.reads, fast.bulletinTable.reads);
  d.sameColumn("doorTable.uses", plain.doorTable.uses, fast.doorTable.uses);
  d.sameColumn("downloadTable.fileName", plain.downloadTable.fileName, fast.downloadTable.fileName);
  d.sameColumn("downloadTable.count", plain.downloadTable.count, fast.downloadTable.count);
  d.same("downloadTable.lastSlot", plain.downloadTable.lastSlot, fast.downloadTable.lastSlot);
  d.same("downloadName", plain.downloadName, fast.downloadName);
  const auto& x = plain.excludedNames.entries();
  const auto& y = fast.excludedNames.entries();
  // The entry counts are compared first, because the loop covers only the entries both lists have.
  d.same("excludedNames: entries", x.size(), y.size());
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    d.same("excludedNames[" + std::to_string(i) + "].name", x[i].name, y[i].name);
    d.same("excludedNames[" + std::to_string(i) + "].calls", x[i].calls, y[i].calls);
  }
  d.same("recordNumber", plain.recordNumber, fast.recordNumber);
  d.same("fieldProblemCount", plain.fieldProblemCount, fast.fieldProblemCount);
  d.same("lastProblemRecord", plain.lastProblemRecord, fast.lastProblemRecord);
  d.same("fieldProblems: listed", plain.fieldProblems.size(), fast.fieldProblems.size());
  for (std::size_t i = 0; i < plain.fieldProblems.size() && i < fast.fieldProblems.size(); ++i) {
    const FieldProblem& p = plain.fieldProblems[i];
    const FieldProblem& q = fast.fieldProblems[i];
    const std::string at = "fieldProblems[" + std::to_string(i) + "]";
    d.same(at + ".recordNumber", p.recordNumber, q.recordNumber);
    d.same(at + ".what", p.what, q.what);
    d.same(at + ".lineNumber", p.lineNumber, q.lineNumber);
  }
  return d.text();
}

// Compares the scans' direct results, which can reveal a wrong value that no report would print.
// Unlike compareEngines, it builds a new engine for every setting, {0, 0} included.
std::string compareScans(std::string_view log, const std::vector<ScanSettings>& settings,
                         const std::vector<std::string>& excludedNames, std::size_t maxRead) {
  const ScanResult plain = scanWith(plainEngine(), log, excludedNames, maxRead);
  std::string differences;
  for (const ScanSettings& setting : settings) {
    const std::unique_ptr<ScanEngine> engine = makeProgramScanEngine(setting);
    const ScanResult fast = scanWith(*engine, log, excludedNames, maxRead);
    StoreDifferences d;
    d.same("run error", plain.error, fast.error);
    d.same("place: record", plain.place.recordNumber, fast.place.recordNumber);
    d.same("place: line", plain.place.lineNumber, fast.place.lineNumber);
    // A scan without a failed read is shown as -1, which lets the two optional values be compared
    // and printed as plain numbers.
    d.same("place: line of the failed read", plain.place.failedReadLine.value_or(-1),
           fast.place.failedReadLine.value_or(-1));
    const LogReader::Statistics& s = plain.statistics;
    const LogReader::Statistics& t = fast.statistics;
    d.same("bareLineFeeds", s.bareLineFeeds, t.bareLineFeeds);
    d.same("bytesAfterCtrlZ", s.bytesAfterCtrlZ, t.bytesAfterCtrlZ);
    d.same("ctrlZOffset", s.ctrlZOffset, t.ctrlZOffset);
    d.same("restCounted", s.restCounted, t.restCounted);
    d.same("bytesNotRead", s.bytesNotRead, t.bytesNotRead);
    d.same("bytesRead", s.bytesRead, t.bytesRead);
    d.same("spanning records listed", s.spanningRecords.size(), t.spanningRecords.size());
    for (std::size_t i = 0; i < s.spanningRecords.size() && i < t.spanningRecords.size(); ++i) {
      const std::string at = "spanningRecords[" + std::to_string(i) + "]";
      d.same(at + ".line", s.spanningRecords[i].line, t.spanningRecords[i].line);
      d.same(at + ".lines", s.spanningRecords[i].lines, t.spanningRecords[i].lines);
      d.same(at + ".bytes", s.spanningRecords[i].bytes, t.spanningRecords[i].bytes);
      d.same(at + ".phrases", s.spanningRecords[i].phrases, t.spanningRecords[i].phrases);
    }
    d.same("spanningTotal.line", s.spanningTotal.line, t.spanningTotal.line);
    d.same("spanningTotal.lines", s.spanningTotal.lines, t.spanningTotal.lines);
    d.same("spanningTotal.bytes", s.spanningTotal.bytes, t.spanningTotal.bytes);
    d.same("spanningTotal.phrases", s.spanningTotal.phrases, t.spanningTotal.phrases);
    // Puts errors, place and statistics before the store, so the text begins with how the scan
    // ended.
    const std::string difference = d.text() + describeStoreDifference(plain.store, fast.store);
    if (!difference.empty())
      differences += "fast scan on " + settingName(setting) + ":\n" + difference;
  }
  return differences;
}

}  // namespace talwik::comparison
