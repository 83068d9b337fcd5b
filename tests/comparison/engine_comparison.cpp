#include "comparison/engine_comparison.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "base/clock.h"
#include "base/run_error.h"
#include "reference/reference_engine.h"

namespace talwik::comparison {

namespace {

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A log source that hands out at most `maxRead` bytes a read, as a pipe
// may, and fails once `readable` bytes have been read.
class ShortReadSource final : public ByteSource {
 public:
  ShortReadSource(std::string_view bytes, std::size_t maxRead, std::size_t readable)
      : bytes_(bytes), maxRead_(maxRead), left_(readable) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (size > 0 && left_ == 0 && !bytes_.empty()) throw RunError(kPathFileAccessError);
    const std::size_t got = std::min({size, maxRead_, left_, bytes_.size()});
    bytes_.copy(buffer, got);
    bytes_.remove_prefix(got);
    left_ -= got;
    return got;
  }

 private:
  std::string_view bytes_;
  std::size_t maxRead_;
  std::size_t left_;
};

// A report sink whose bytes stay readable after the run has closed it, and
// that fills up like a disk at `capacity` bytes.
class ReportSink final : public ByteSink {
 public:
  ReportSink(std::string& bytes, std::size_t capacity) : bytes_(bytes), capacity_(capacity) {}
  void write(std::string_view bytes) override {
    if (closed_) return;
    if (bytes.size() > capacity_ - bytes_.size()) {
      bytes_.append(bytes.substr(0, capacity_ - bytes_.size()));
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

std::string rowText(const ScreenState& screen, int row) {
  std::string text;
  for (int column = 1; column <= Screen::kColumns; ++column)
    text += static_cast<char>(screen.cell(row, column).ch);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string cellText(const Cell& cell) {
  char text[64];
  std::snprintf(text, sizeof text, "'%s' in %d on %d",
                escaped(std::string_view(reinterpret_cast<const char*>(&cell.ch), 1)).c_str(),
                cell.foreground, cell.background);
  return text;
}

}  // namespace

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

std::uint64_t screenHash(const Screen& screen) {
  // The cells lie row after row in one array, three bytes each.
  static_assert(sizeof(Cell) == 3);
  const Cell* first = &screen.cell(1, 1);
  assert(&screen.cell(Screen::kRows, Screen::kColumns) ==
         first + Screen::kRows * Screen::kColumns - 1);
  const std::string_view cells(reinterpret_cast<const char*>(first),
                               sizeof(Cell) * Screen::kRows * Screen::kColumns);
  const int place[] = {screen.row(), screen.column(), screen.foreground(), screen.background()};
  const std::string_view rest(reinterpret_cast<const char*>(place), sizeof place);
  return mix(std::hash<std::string_view>{}(cells) ^ mix(std::hash<std::string_view>{}(rest)));
}

bool FrameSchedule::due(std::uint64_t question) const {
  switch (kind_) {
    case Kind::kEvery:
      return true;
    case Kind::kNever:
      return false;
    case Kind::kSparse:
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
    case Kind::kSparse:
      return "a frame at about one question in " + std::to_string(spacing_) + " (seed " +
             std::to_string(seed_) + ")";
  }
  return "";
}

void RecordingDisplay::update(const Screen& screen) {
  if (keepFrame_ && *keepFrame_ == frames_.size()) kept_ = ScreenState::of(screen);
  frames_.push_back(Frame{questions_, screenHash(screen)});
}

void RecordingDisplay::finish(const Screen& screen) {
  finished_.push_back(ScreenState::of(screen));
}

ScanEngine& plainEngine() { return reference::referenceEngine(); }
ScanEngine& fastEngine() { return programScanEngine(); }

RunOutcome runEngine(ScanEngine& engine, FileSystem& files,
                     const std::vector<std::string>& arguments, const FrameSchedule& schedule,
                     std::optional<std::size_t> keepFrame, std::string_view typed) {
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
  FixedClock clock(ClockReading{1994, 12, 2, 23, 59, 59, 50});
  std::ostringstream errors;
  RunEnvironment environment{files, console, clock, errors, engine};

  RunOutcome outcome;
  outcome.status = runTalwik(arguments, environment);
  outcome.errors = errors.str();
  outcome.screen = ScreenState::of(screen);
  outcome.finished = display.finished();
  outcome.questions = display.questions();
  outcome.frames = display.frames();
  outcome.keptFrame = display.keptFrame();
  return outcome;
}

std::string escaped(std::string_view bytes, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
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
  const std::size_t common = std::min(plain.size(), fast.size());
  std::size_t at = 0;
  while (at < common && plain[at] == fast[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  std::ostringstream out;
  out << "first differing byte at offset " << at << " (plain " << plain.size() << " bytes, fast "
      << fast.size() << " bytes)\n"
      << "  plain from offset " << from << ": \"" << escaped(plain.substr(from), 120) << "\"\n"
      << "  fast from offset " << from << ":  \"" << escaped(fast.substr(from), 120) << "\"\n";
  return out.str();
}

std::string describeScreenDifference(const ScreenState& plain, const ScreenState& fast) {
  if (plain == fast) return "";
  std::ostringstream out;
  for (int row = 1; row <= Screen::kRows; ++row) {
    int column = 1;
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

std::string compareEngines(const EngineRunner& run, int* status) {
  const RunOutcome plain = run(plainEngine(), std::nullopt);
  const RunOutcome fast = run(fastEngine(), std::nullopt);
  if (status != nullptr) *status = plain.status;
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
  if (std::string screen = describeScreenDifference(plain.screen, fast.screen); !screen.empty())
    out << "final screen: " << screen;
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
  std::size_t at = 0;
  while (at < common && plain.frames[at] == fast.frames[at]) ++at;
  if (at < plain.frames.size() || at < fast.frames.size()) {
    out << "frames: plain drew " << plain.frames.size() << ", fast drew " << fast.frames.size()
        << "; first difference at frame " << at << " of the run";
    if (at < common) {
      out << " (asked after " << plain.frames[at].questionsBefore << " and "
          << fast.frames[at].questionsBefore << " frame questions)\n";
      const RunOutcome plainAgain = run(plainEngine(), at);
      const RunOutcome fastAgain = run(fastEngine(), at);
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

std::unique_ptr<ByteSource> MemoryFiles::openLog(std::string_view name) {
  if (name != logName_) throw RunError(kFileNotFound);
  if (logReadableBytes != std::string::npos || maxRead != std::string::npos)
    return std::make_unique<ShortReadSource>(log_, maxRead, logReadableBytes);
  return std::make_unique<MemorySource>(log_);
}

std::unique_ptr<ByteSink> MemoryFiles::openReport(std::string_view name) {
  if (name == logName_) throw RunError(kFileAlreadyOpen);
  if (name.empty() || name.find('/') != std::string_view::npos) throw RunError(kPathNotFound);
  report.clear();
  reportOpened = true;
  return std::make_unique<ReportSink>(report, reportCapacity);
}

std::string compareEnginesOnLog(std::string_view log, const FrameSchedule& schedule, int* status,
                                LogFileConditions conditions) {
  return compareEngines(
      [&](ScanEngine& engine, std::optional<std::size_t> keepFrame) {
        MemoryFiles files("callers.log", log);
        files.maxRead = conditions.maxRead;
        files.logReadableBytes = conditions.logReadableBytes;
        files.reportCapacity = conditions.reportCapacity;
        RunOutcome outcome = runEngine(engine, files, {"/I", "callers.log", "/O", "report.txt"},
                                       schedule, keepFrame);
        outcome.report = std::move(files.report);
        outcome.reportOpened = files.reportOpened;
        return outcome;
      },
      status);
}

}  // namespace talwik::comparison
