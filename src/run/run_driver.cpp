#include "run/run_driver.h"

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "analysis/scan_observer.h"
#include "analysis/tally_store.h"
#include "base/left_for_exit.h"
#include "base/run_error.h"
#include "format/cp437.h"
#include "format/number_picture.h"
#include "loginput/gzip_source.h"
#include "loginput/log_reader.h"
#include "report/bulletin_writer.h"
#include "report/csv_report.h"
#include "report/html_report.h"
#include "report/json_report.h"
#include "report/performance_index.h"
#include "report/report_writer.h"
#include "run/command_line.h"

namespace talwik {

namespace {

// Which message the error trap shows.
enum class RunPhase { OpeningLog, OpeningReport, Other };

// What the run was doing, for the explanation after a run error.
enum class Activity { Starting, AskingNames, Scanning, Reporting, Closing };

// The colours of the run's own lines: foreground on kBackground. 16 added
// to a foreground makes it blink.
constexpr int kBackground = 0;
constexpr int kStartUpColour = 10;      // light green: usage, prompts, file-name errors
constexpr int kProductLineColour = 2;   // green
constexpr int kReadingColour = 4;       // red: the "Reading" line and the end of the scan
constexpr int kFirstRecordColour = 12;  // light red
constexpr int kWarningColour = 20;      // blinking red: the start record is missing
constexpr int kCompletionColour = 14;   // yellow

// "once", "2 times".
std::string times(std::int64_t count) {
  return count == 1 ? "once" : std::to_string(count) + " times";
}

// What a completed run says about a log that was probably not meant to
// read as it did.
std::vector<std::string> logWarnings(const LogReader::Statistics& log, bool callFound) {
  std::vector<std::string> warnings;
  if (log.bareLineFeeds > 0) {
    warnings.push_back(std::to_string(log.bareLineFeeds) +
                       " line ends are a line feed without a carriage return, so its lines run "
                       "together into few records; convert it with unix2dos, or with "
                       "sed 's/$/\\r/'");
  }
  for (const LogReader::Statistics::SpanningRecord& record : log.spanningRecords) {
    warnings.push_back("the record that begins with a double quote on line " +
                       std::to_string(record.line) + " takes in " + std::to_string(record.lines) +
                       " lines (" + std::to_string(record.bytes) +
                       " bytes) up to the next double quote, so the calls in them were not "
                       "counted (\"logged off at\" stands " +
                       times(record.phrases) + " in it)");
  }
  if (const LogReader::Statistics::SpanningRecord& all = log.spanningTotal;
      all.line > static_cast<std::int64_t>(log.spanningRecords.size())) {
    LogReader::Statistics::SpanningRecord rest = all;
    for (const LogReader::Statistics::SpanningRecord& record : log.spanningRecords) {
      rest.lines -= record.lines;
      rest.bytes -= record.bytes;
      rest.phrases -= record.phrases;
    }
    warnings.push_back(
        std::to_string(all.line - static_cast<std::int64_t>(log.spanningRecords.size())) +
        " more records that begin with a double quote take in " + std::to_string(rest.lines) +
        " lines (" + std::to_string(rest.bytes) +
        " bytes), whose calls were not counted (\"logged off at\" stands " + times(rest.phrases) +
        " in them)");
  }
  if (log.bytesAfterCtrlZ) {
    std::string warning =
        "the log ended at the Ctrl-Z at byte offset " + std::to_string(log.ctrlZOffset);
    if (log.decompressed) warning += " of the decompressed log";
    if (log.restCounted) {
      warning += "; the " + std::to_string(log.bytesNotRead) + " bytes after it were not read";
    } else {
      warning += "; the rest was not read";
    }
    warnings.push_back(std::move(warning));
  }
  if (log.bytesRead == 0) {
    warnings.push_back("is empty: the report describes no calls");
  } else if (!callFound) {
    warnings.push_back("no call was found (no \"logged off at\" record)");
  }
  return warnings;
}

// An output besides the report: the JSON document, the HTML page or the
// CSV roster.
struct ExtraOutput {
  std::string_view what;  // for the explanation of a run error
  std::string name;
  void (*write)(const TallyStore&, const ScanFacts&, ByteSink&);
  std::unique_ptr<ByteSink> file = nullptr;
};

// "/?" alone asks for the usage screen, as it does of a DOS program.
bool isUsageRequest(const std::vector<std::string>& arguments) {
  return arguments.size() == 1 && arguments[0] == "/?";
}

// The pointer to the help that ends every line about an unusable command
// line.
constexpr std::string_view kSeeHelp = " (see talwik --help)";

class Run {
 public:
  Run(const std::vector<std::string>& arguments, RunEnvironment& environment)
      : arguments_(arguments), env_(environment), console_(environment.console) {}

  int execute();
  // The tallies, taken from the run once it is over.
  std::unique_ptr<TallyStore> releaseStore() { return std::move(storeOwner_); }

 private:
  int proceed();
  void showUsage();
  void askFileNames();
  void showEntryError();
  void scanLog();
  void showFirstRecord(std::string_view record);
  void showMissingStartWarning();
  void showEndOfScan();
  std::string takeOutputs();
  void takeExcludedNames(bool answersOnStandardInput);
  void openExtraOutputs();
  ScanFacts scanFacts() const;
  void writeOutputs(Clock& runClock);
  void writeExtraOutputs();
  void completeOutputs();
  void closeAllFiles();
  void abandonReport();
  int trap(int errorNumber, const char* internalProblem);
  void explainFieldProblems();
  void noteInexactCounts();
  void warnAboutTheLog();
  void warn(const std::string& line);

  const std::vector<std::string>& arguments_;
  RunEnvironment& env_;
  Console& console_;
  std::unique_ptr<ScanObserver> panel_;                 // while the scan runs, and after
  ScanPlace place_;                                     // of the scan
  std::optional<LogReader::Statistics> logStatistics_;  // once the scan is over
  // On the heap, so that a run can leave it to the process's end.
  std::unique_ptr<TallyStore> storeOwner_ = std::make_unique<TallyStore>();
  TallyStore& store_ = *storeOwner_;
  RunPhase phase_ = RunPhase::Other;
  Activity activity_ = Activity::Starting;
  std::string inputOpened_;
  std::string outputOpened_;
  std::unique_ptr<ByteSource> logFile_;
  std::unique_ptr<ByteSink> reportFile_;
  std::unique_ptr<ReportSink> report_;
  std::vector<ExtraOutput> extraOutputs_;
  ClockReading clockReading_;                 // when the report was written
  const ExtraOutput* writing_ = nullptr;      // the extra output being written
  const std::string* readingList_ = nullptr;  // the list of names being read
  std::string explanation_;                   // the run error, said after the screen
  std::string errorDetail_;                   // what the run error's thrower said of it
  std::vector<std::string> warnings_;  // said through warn() after the screen, status unchanged
};

int Run::execute() {
  // Start-up: the screen in light green on black, then everything else
  // runs under the trap.
  console_.clearScreen();
  console_.setColour(kStartUpColour, kBackground);
  int status;
  try {
    status = proceed();
  } catch (const RunError& error) {
    errorDetail_ = error.detail();
    status = trap(error.number(), nullptr);
  } catch (const std::bad_alloc&) {
    status = trap(0, "out of memory");
  } catch (const std::exception& error) {
    status = trap(0, error.what());
  }
  // The screen is complete before anything is said on standard error, so
  // a terminal shows the explanations below it.
  console_.finish();
  if (!explanation_.empty()) env_.errors << explanation_ << '\n';
  explainFieldProblems();
  for (const std::string& warning : warnings_) warn(warning);
  if (status == kExitCompleted) warnAboutTheLog();
  if (status == kExitCompleted && !store_.excludedNames.empty())
    warn("talwik: " + inputOpened_ + ": " + store_.excludedNames.summary());
  env_.errors.flush();
  return status;
}

int Run::proceed() {
  if (isUsageRequest(arguments_)) {
    showUsage();
    return kExitCompleted;
  }
  CommandTail tail = makeCommandTail(arguments_);
  store_.commandTail = tail.upper;
  SwitchPositions switches = findSwitches(tail.upper);
  if (switches.manual > 0) {
    activity_ = Activity::AskingNames;
    askFileNames();
    inputOpened_ = store_.inputFileName;
    outputOpened_ = store_.outputFileName;
    store_.inputFileName = cp437FromUtf8(inputOpened_);
    store_.outputFileName = cp437FromUtf8(outputOpened_);
  } else {
    std::optional<FileNames> names = cutFileNames(tail, switches);
    if (!names) {
      showUsage();
      explanation_ = "talwik: the command line lacks ";
      explanation_ += whatTheTailLacks(tail, switches);
      explanation_ += kSeeHelp;
      return kExitUsage;
    }
    store_.inputFileName = names->inputShown;
    store_.outputFileName = names->outputShown;
    inputOpened_ = names->inputOpened;
    outputOpened_ = names->outputOpened;
  }
  activity_ = Activity::Starting;
  if (std::string clash = takeOutputs(); !clash.empty()) {
    explanation_ = "talwik: " + clash + std::string(kSeeHelp);
    return kExitUsage;
  }

  phase_ = RunPhase::OpeningLog;
  takeExcludedNames(switches.manual > 0);
  if (switches.manual > 0 && inputOpened_ == kStandardStreamName) {
    throw RunError(
        kBadFileNameOrNumber,
        "standard input holds the answers to the prompts, so it cannot be the callers log");
  }
  logFile_ = openPossiblyCompressed(env_.files.openLog(inputOpened_), env_.inflating);

  phase_ = RunPhase::OpeningReport;
  reportFile_ = env_.files.openReport(outputOpened_);
  report_ = std::make_unique<ReportSink>(*reportFile_);
  // The screen must not end up in the report, nor the report in the screen.
  if (reportFile_->isStandardOutput() && env_.standardOutputTaken) env_.standardOutputTaken();
  openExtraOutputs();
  console_.clearScreen();
  console_.moveCursor(22, 40);
  console_.setColour(kProductLineColour, kBackground);
  console_.text(kProductLine);
  console_.moveCursor(13, 1);
  console_.setColour(kReadingColour, kBackground);

  phase_ = RunPhase::Other;
  console_.text("Reading ").text(store_.inputFileName).text(", Please Wait");
  console_.present();

  activity_ = Activity::Scanning;
  scanLog();
  noteInexactCounts();
  showEndOfScan();

  activity_ = Activity::Reporting;
  assignPerformanceIndices(store_);
  // One reading of the clock for the report's period and the outputs'.
  clockReading_ = env_.clock.now();
  FixedClock runClock(clockReading_);
  writeOutputs(runClock);
  // Every output must be on the disk, closed and in place before the screen
  // says it is complete.
  activity_ = Activity::Closing;
  completeOutputs();

  console_.setColour(kCompletionColour, kBackground);
  console_.text("Your BBS System Report is Completed!").lineEnd();
  closeAllFiles();
  return kExitCompleted;
}

void Run::showUsage() {
  static constexpr std::string_view kLines[] = {
      "ZVK TALWIK can not proceed based upon the command line",
      "   parameters that you provided.",
      "",
      "Please check you command line carefully!",
      "",
      "Example: TALWIK /I callers.log /O filename.txt",
      "   or TALWIK /M for manual entry of filenames.",
  };
  for (std::string_view line : kLines) {
    if (!line.empty()) console_.tab(5).text(line);
    console_.lineEnd();
  }
}

void Run::askFileNames() {
  for (;;) {
    console_.lineEnd().lineEnd();
    store_.inputFileName = console_.ask(" Enter Name of Log File to Read ");
    if (!store_.inputFileName.empty()) break;
    showEntryError();
  }
  for (;;) {
    console_.lineEnd();
    store_.outputFileName = console_.ask(" Enter Output File Name ");
    if (!store_.outputFileName.empty()) break;
    showEntryError();
  }
  console_.lineEnd();
}

void Run::showEntryError() {
  console_.lineEnd();
  console_.tab(20).text(" Entry Error. Please Retry.").lineEnd();
  console_.lineEnd();
}

// What the driver shows of the scan itself: the first record and the
// warning of a missing start record; the close-outs go on to the panel.
class ScanScreen final : public ScanObserver {
 public:
  ScanScreen(std::function<void(std::string_view)> firstRecord, std::function<void()> startMissing,
             ScanObserver& panel)
      : firstRecord_(std::move(firstRecord)),
        startMissing_(std::move(startMissing)),
        panel_(panel) {}

  void firstRecord(std::string_view text) override { firstRecord_(text); }
  void startMissing() override { startMissing_(); }
  void callClosing(const CallShown& shown) override { panel_.callClosing(shown); }
  void callClosed(const TotalsShown& shown) override { panel_.callClosed(shown); }
  void recordsFolded(std::int64_t recordNumber) override { panel_.recordsFolded(recordNumber); }

 private:
  std::function<void(std::string_view)> firstRecord_;
  std::function<void()> startMissing_;
  ScanObserver& panel_;
};

void Run::scanLog() {
  ScanEngine& engine = env_.scanEngine;
  panel_ = engine.makeProgressPanel(console_);
  ScanScreen screen([this](std::string_view record) { showFirstRecord(record); },
                    [this] { showMissingStartWarning(); }, *panel_);
  logStatistics_ = engine.scan(*logFile_, store_, screen, place_);
}

void Run::showFirstRecord(std::string_view record) {
  console_.moveCursor(1, 8);
  console_.setColour(kFirstRecordColour, kBackground);
  console_.text(record);
}

void Run::showMissingStartWarning() {
  console_.moveCursor(1, 5);
  console_.setColour(kWarningColour, kBackground);
  console_.text("WARNING: The Start Time and Date are MISSING from ")
      .text(store_.inputFileName)
      .text(" !!");
}

void Run::showEndOfScan() {
  console_.moveCursor(14, 1);
  console_.setColour(kReadingColour, kBackground);
  console_.text("Tallwick found that")
      .number(store_.userCount)
      .text(" users called ")
      .number(store_.callsProcessed, PIC_COUNT)
      .text(" times!")
      .lineEnd();
  console_.text("Assigning User Performance Indices").lineEnd();
  console_.text("Writing ").text(store_.outputFileName).lineEnd();
  console_.present();
}

// The outputs the options ask for besides the report; then the line that
// says which two outputs would be one file or one stream, however they are
// named, or "" when each has its own.
std::string Run::takeOutputs() {
  const RunOptions& options = env_.options;
  if (options.jsonFile)
    extraOutputs_.push_back({"the JSON file", *options.jsonFile, writeJsonReport});
  if (options.htmlFile)
    extraOutputs_.push_back({"the HTML file", *options.htmlFile, writeHtmlReport});
  if (options.csvFile) extraOutputs_.push_back({"the CSV file", *options.csvFile, writeCsvReport});
  if (options.bulletinFile)
    extraOutputs_.push_back({"the bulletin", *options.bulletinFile, writeAnsiBulletin});
  if (options.plainBulletinFile)
    extraOutputs_.push_back({"the plain bulletin", *options.plainBulletinFile, writePlainBulletin});
  struct Named {
    std::string_view what;
    std::string_view name;
    std::optional<FileIdentity> identity = std::nullopt;
  };
  std::vector<Named> outputs{{"the report file", outputOpened_}};
  for (const ExtraOutput& output : extraOutputs_) outputs.push_back({output.what, output.name});
  for (Named& output : outputs) output.identity = env_.files.identifyOutput(output.name);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      const Named& first = outputs[i];
      const Named& second = outputs[j];
      if (!first.identity || !second.identity || !(*first.identity == *second.identity)) continue;
      return std::string(first.what) + " \"" + std::string(first.name) + "\" and " +
             std::string(second.what) + " \"" + std::string(second.name) + "\" " +
             (first.identity->standardOutput ? "would both go to standard output"
                                             : "would be one file");
    }
  }
  return {};
}

// Each output is opened with the report, so that a name that cannot be
// written is refused before the log is read.
void Run::openExtraOutputs() {
  for (ExtraOutput& output : extraOutputs_) {
    writing_ = &output;
    output.file = env_.files.openReport(output.name);
    if (output.file->isStandardOutput() && env_.standardOutputTaken) env_.standardOutputTaken();
  }
  writing_ = nullptr;
}

ScanFacts Run::scanFacts() const {
  ScanFacts facts{inputOpened_, store_.recordNumber,
                  static_cast<std::uint64_t>(logStatistics_ ? logStatistics_->bytesRead : 0)};
  const RunOptions& options = env_.options;
  facts.madeAt = isoTimestamp(clockReading_);
  facts.clockEndText = timeText(clockReading_) + " on " + dateText(clockReading_);
  facts.title = options.title.value_or("");
  if (options.top) facts.topRows = static_cast<std::size_t>(*options.top);
  if (options.htmlRoster) facts.rosterRows = static_cast<std::size_t>(*options.htmlRoster);
  return facts;
}

// The report, then each other output in the order of the options; for a
// board of many users the others are written beside the report, and a run
// error is the one the outputs in that order would have met first.
void Run::writeOutputs(Clock& runClock) {
  const ReportSettings settings = env_.scanEngine.reportSettings();
  if (extraOutputs_.empty() || !writesOutputsBesideTheReport(store_, settings)) {
    writeReport(store_, *report_, console_, runClock, settings);
    report_->flush();
    writeExtraOutputs();
    return;
  }
  const ScanFacts facts = scanFacts();
  std::vector<std::function<void()>> outputs;
  for (ExtraOutput& output : extraOutputs_)
    outputs.push_back([this, &facts, &output] { output.write(store_, facts, *output.file); });
  std::vector<std::exception_ptr> failures;
  writeBesideTheReport(
      settings,
      [&] {
        writeReport(store_, *report_, console_, runClock, settings);
        report_->flush();
      },
      outputs, failures);
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (!failures[i]) continue;
    writing_ = &extraOutputs_[i];
    std::rethrow_exception(failures[i]);
  }
}

void Run::writeExtraOutputs() {
  const ScanFacts facts = scanFacts();
  for (ExtraOutput& output : extraOutputs_) {
    writing_ = &output;
    output.write(store_, facts, *output.file);
  }
  writing_ = nullptr;
}

// The names of --exclude and the lists of --exclude-from, read before the
// log is opened; a list that cannot be read is a run error naming it.
constexpr std::size_t kLargestList = std::size_t{16} << 20;

void Run::takeExcludedNames(bool answersOnStandardInput) {
  ExcludedNames& names = store_.excludedNames;
  for (const std::string& name : env_.options.excludedNames) names.add(name);
  for (const std::string& list : env_.options.exclusionLists) {
    readingList_ = &list;
    if (list == kStandardStreamName && (answersOnStandardInput || inputOpened_ == list)) {
      throw RunError(kBadFileNameOrNumber,
                     answersOnStandardInput
                         ? "standard input holds the answers to the prompts, so it cannot be a "
                           "list of names"
                         : "standard input is the callers log, so it cannot be a list of names");
    }
    const std::unique_ptr<ByteSource> source = env_.files.openList(list);
    std::string bytes;
    char buffer[4096];
    for (std::size_t got; (got = source->read(buffer, sizeof buffer)) > 0;) {
      // A list of names is small; one without end (a device) is refused.
      if (bytes.size() + got > kLargestList)
        throw RunError(kOutOfMemory, "a list of names may hold 16 MiB at most");
      bytes.append(buffer, got);
    }
    names.addList(bytes);
  }
  readingList_ = nullptr;
}

// Every output is on the disk and closed before the first is put in place,
// so a failure until then leaves every old file as it was. Then they are
// put in place, the report first, with the signals that end the process
// held back, so that none ends the run between two of them.
void Run::completeOutputs() {
  writing_ = nullptr;
  reportFile_->finish();
  for (ExtraOutput& output : extraOutputs_) {
    writing_ = &output;
    output.file->finish();
  }
  env_.files.withEndingSignalsHeld([this] {
    writing_ = nullptr;
    reportFile_->close();
    for (ExtraOutput& output : extraOutputs_) {
      writing_ = &output;
      output.file->close();
    }
  });
  writing_ = nullptr;
}

void Run::closeAllFiles() {
  if (report_) report_->flush();
  if (reportFile_) reportFile_->close();
  logFile_.reset();
}

// After a failure: a report written in place keeps what was written to it
// (a second failure while writing it out changes nothing about the
// message); one written aside is removed, and yesterday's report stays.
void Run::abandonReport() {
  try {
    if (report_) report_->flush();
  } catch (const RunError&) {
  }
  if (reportFile_) reportFile_->abandon();
  for (ExtraOutput& output : extraOutputs_) {
    if (output.file) output.file->abandon();
  }
  logFile_.reset();
}

int Run::trap(int errorNumber, const char* internalProblem) {
  switch (phase_) {
    case RunPhase::OpeningLog:
      console_.tab(10).text("Input Filename Error!").lineEnd();
      break;
    case RunPhase::OpeningReport:
      console_.tab(10).text("Output Filename Error!").lineEnd();
      break;
    case RunPhase::Other:
      console_.lineEnd();
      console_.tab(10).text("Unrecognized Error!").lineEnd();
      break;
  }
  abandonReport();

  std::string& line = explanation_;
  line = "talwik: ";
  if (internalProblem != nullptr) {
    line += "internal error: ";
    line += internalProblem;
  } else {
    line += "run error " + std::to_string(errorNumber) + " (" +
            std::string(runErrorName(errorNumber)) + ")";
    switch (phase_) {
      case RunPhase::OpeningLog:
        if (readingList_ != nullptr) {
          line += " reading the list of names \"" + *readingList_ + "\"";
        } else {
          line += " opening the callers log \"" + inputOpened_ + "\"";
        }
        break;
      case RunPhase::OpeningReport:
        if (writing_ != nullptr) {
          line += " opening " + std::string(writing_->what) + " \"" + writing_->name + "\"";
        } else {
          line += " opening the report file \"" + outputOpened_ + "\"";
        }
        break;
      case RunPhase::Other:
        switch (activity_) {
          case Activity::AskingNames:
            line += " reading the file names";
            break;
          case Activity::Scanning:
            // A read that failed names the record it was reading; any
            // other failure, the record at fault.
            if (place_.failedReadLine) {
              line += " reading record " + std::to_string(place_.recordNumber + 1) + " (line " +
                      std::to_string(*place_.failedReadLine) + ")";
            } else {
              line += " at record " + std::to_string(place_.recordNumber) + " (line " +
                      std::to_string(place_.lineNumber) + ")";
            }
            line += " of the callers log \"" + inputOpened_ + "\"";
            break;
          case Activity::Reporting:
          case Activity::Closing:
            if (writing_ != nullptr) {
              line += " writing " + std::string(writing_->what) + " \"" + writing_->name + "\"";
            } else {
              line += " writing the report file \"" + outputOpened_ + "\"";
            }
            break;
          case Activity::Starting:
            break;
        }
        break;
    }
    if (!errorDetail_.empty()) line += ": " + errorDetail_;
  }
  return kExitTrapped;
}

// A count at 2^24 stops counting by one, and a table bound by the user
// count stops listing users; the report cannot say so, this line does.
void Run::noteInexactCounts() {
  const std::vector<std::string_view> names = inexactCounts(store_);
  if (names.empty()) return;
  std::string line = "talwik: " + inputOpened_ +
                     ": counts reached 16,777,216, where single precision stops counting by one, "
                     "so from there on they are not exact: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ", ";
    line += names[i];
  }
  warnings_.push_back(std::move(line));
}

void Run::explainFieldProblems() {
  for (const FieldProblem& problem : store_.fieldProblems)
    warn("talwik: " + inputOpened_ + ": record " + std::to_string(problem.recordNumber) +
         " (line " + std::to_string(problem.lineNumber) + "): " + problem.what);
  const auto rest =
      store_.fieldProblemCount - static_cast<std::int64_t>(store_.fieldProblems.size());
  if (rest > 0)
    warn("talwik: " + inputOpened_ + ": " + std::to_string(rest) + " more records with problems");
}

void Run::warnAboutTheLog() {
  if (!logStatistics_) return;
  // A log whose every call was left out had calls all the same.
  const bool callFound = store_.callsProcessed > 0 || store_.excludedNames.callsLeftOut() > 0;
  for (const std::string& warning : logWarnings(*logStatistics_, callFound))
    warn("talwik: warning: " + inputOpened_ + ": " + warning);
}

// The one way to standard error for every line that is no error: the
// warnings, the notes on records and on inexact counts. --no-warnings
// silences them all; an error is said all the same.
void Run::warn(const std::string& line) {
  if (env_.options.noWarnings) return;
  env_.errors << line << '\n';
}

}  // namespace

int runTalwik(const std::vector<std::string>& arguments, RunEnvironment& environment) {
  Run run(arguments, environment);
  const int status = run.execute();
  // Every output is complete and the explanations are said.
  if (environment.tablesLeftForExit) leaveForExit(run.releaseStore());
  return status;
}

}  // namespace talwik
