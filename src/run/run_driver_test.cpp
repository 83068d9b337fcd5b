/*
 * Runs runTalwik from end to end on in-memory files, typed answers and a fixed clock, then checks
 * the exit status, the painted rows, the file contents and the exact words on standard error.
 * FakeFileSystem gives out a source for the log and a StringFileSink for each output. The sinks
 * write into its map and share its event list, so a test can compare both what was saved and in
 * which order outputs were finished and renamed. The fixture's screen, error stream, files and
 * options live through all runs of one test, so a test that loops over cases must reset what it
 * compares.
 */
#include "run/run_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/scan_observer.h"
#include "base/run_error.h"
#include "display/screen.h"
#include "run/scan_engine.h"

namespace talwik {
namespace {

// What the fake file system's outputs did, in order: "finish NAME",
// "rename NAME", "hold" and "release" around the renames.
using Events = std::vector<std::string>;

// An output written aside, as the real file system does: the bytes reach
// `file` only when the sink is closed (renamed into place); a sink that is
// abandoned leaves it as it was. It fails like a full disk once `capacity`
// bytes have been written; its finish (sync and close) fails with
// `finishError`, its rename with `renameError`, when those are not 0.
class StringFileSink final : public ByteSink {
 public:
  // The defaults mean no fault: npos is the largest size_t, so the capacity check in write never
  // trips. Tests fill the struct by position, as in {100, 0, 0}, so the order of the members
  // matters.
  struct Faults {
    std::size_t capacity = std::string::npos;
    int finishError = 0;
    int renameError = 0;
  };
  // The sink keeps references to the file's string and to the event list, so both must outlive it.
  // The name is its own copy.
  StringFileSink(std::string name, std::string& file, Faults faults, Events& events)
      : name_(std::move(name)), file_(file), faults_(faults), events_(events) {}
  void write(std::string_view data) override {
    // After a failed write or finish, a close or an abandon, further writes are dropped without an
    // error, so a full disk is reported once.
    if (closed_) return;
    // The size is checked before anything is appended, so a block that would cross the limit is
    // refused whole: with a capacity of 100 and 60 bytes held, a block of 50 throws and 60 bytes
    // stay. Reaching exactly 100 is allowed.
    if (aside_.size() + data.size() > faults_.capacity) {
      // Set before the throw, so that a later finish or close returns early, logs no event and
      // leaves the old file in place.
      closed_ = true;
      throw RunError(kDiskFull);
    }
    aside_.append(data);
  }
  // Takes effect once. A close that follows an explicit finish therefore adds no second "finish"
  // event, and an output that has already failed adds none at all.
  void finish() override {
    if (closed_ || finished_) return;
    // Logged before the fault is raised, so the event list also shows the finish that failed.
    events_.push_back("finish " + name_);
    finished_ = true;
    if (faults_.finishError != 0) {
      closed_ = true;
      throw RunError(faults_.finishError);
    }
  }
  // Finishes first if nobody has yet. An exception from finish leaves this method before the
  // rename, so the old content stays.
  void close() override {
    finish();
    // True here after a failed write, an abandon or an earlier close; none of these may lead to a
    // rename.
    if (closed_) return;
    closed_ = true;
    events_.push_back("rename " + name_);
    // The "rename" event is already logged at this point, so a failed rename appears in the list
    // although the file keeps its old content.
    if (faults_.renameError != 0) throw RunError(faults_.renameError);
    // The only place where the visible file changes; until here all bytes are in aside_.
    file_ = aside_;
  }
  // With closed_ set, write, finish and close all return early, so the bytes held aside never
  // reach the file.
  void abandon() override { closed_ = true; }

 private:
  std::string name_;
  std::string& file_;
  std::string aside_;
  Faults faults_;
  Events& events_;
  bool finished_ = false;
  bool closed_ = false;
};

// A log whose reads fail once `readable` bytes have been given.
class FailingSource final : public ByteSource {
 public:
  // Keeps only a view of the bytes, so the string in the file map must not change while the source
  // is in use.
  FailingSource(std::string_view bytes, std::size_t readable)
      : bytes_(bytes), readable_(readable) {}
  std::size_t read(char* buffer, std::size_t size) override {
    // Checked before the end of the bytes is considered. When readable_ equals the size of the
    // log, a read past the end throws instead of returning 0, which the pipe cases below depend
    // on.
    if (given_ >= readable_) throw RunError(kPathFileAccessError);
    // The smallest of the caller's buffer, the bytes left before the failure and the bytes left in
    // the log. With readable_ at 10, 8 given and a buffer of 4, this read gives 2 and the next one
    // throws.
    const std::size_t n = std::min({size, readable_ - given_, bytes_.size() - given_});
    bytes_.copy(buffer, n, given_);
    given_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t readable_;
  std::size_t given_ = 0;
};

// Files held in memory under their exact names.
class FakeFileSystem final : public FileSystem {
 public:
  // The sinks hold references to these entries. Inserting into a std::map keeps references to its
  // other entries valid, so several outputs can be open at once; erasing an entry or replacing the
  // map has to wait until the run is over.
  std::map<std::string, std::string> files;
  std::map<std::string, StringFileSink::Faults> faults;  // of the outputs by name
  // Grows over successive runs until the whole file system is replaced, as the tests that compare
  // events do before each run.
  Events events;
  std::size_t logReadable = std::string::npos;  // bytes the log gives before failing

  std::unique_ptr<ByteSource> openLog(std::string_view name) override {
    if (name.empty()) throw RunError(kBadFileNameOrNumber);
    auto it = files.find(std::string(name));
    if (it == files.end()) throw RunError(kFileNotFound);
    // Remembered only once the log is found, so that openReport can refuse to write over the log
    // being read.
    logName_ = std::string(name);
    // Any value but npos selects the failing source, even one equal to the full size of the log.
    if (logReadable != std::string::npos)
      return std::make_unique<FailingSource>(it->second, logReadable);
    return std::make_unique<MemorySource>(it->second);
  }
  // Opening inserts an empty entry for a name that is not there yet, while existing content stays
  // until close. A test can therefore tell from a missing entry that an output was never even
  // opened.
  std::unique_ptr<ByteSink> openReport(std::string_view name) override {
    if (name.empty()) throw RunError(kBadFileNameOrNumber);
    if (name == logName_) throw RunError(kFileAlreadyOpen, "that is the callers log");
    // The fake has no directories, so a name with a slash fails as one in a missing directory
    // would.
    if (name.find('/') != std::string_view::npos) throw RunError(kPathNotFound);
    const std::string key(name);
    return std::make_unique<StringFileSink>(key, files[key], faults[key], events);
  }
  void withEndingSignalsHeld(const std::function<void()>& putInPlace) override {
    events.push_back("hold");
    try {
      putInPlace();
    } catch (...) {
      // The release is logged on the failing path too and the error is passed on, so that a failed
      // rename still ends with "release" in the event list.
      events.push_back("release");
      throw;
    }
    events.push_back("release");
  }

 private:
  std::string logName_;
};

constexpr const char kSmallLog[] =
    "This callers log was started 12/01/94 at 08:00:13. <<<\r\n"
    "CALLER #  1021\r\n"
    "JOHN DOE called at 08:12 on 12/01/94\r\n"
    "Connected at 2400 baud.\r\n"
    "JOHN DOE logged off at 08:31\r\n"
    "This callers log was ended 12/02/94 23:59:02!<<<<<<<<<<<<\r\n";

// Members are built in the order they are declared, so the console must come after the screen,
// keyboard and display it is made from, and the environment after everything it refers to.
class RunDriverTest : public ::testing::Test {
 protected:
  // The typed text replaces the former answers. With the default empty text, a prompt meets the
  // end of input at once.
  int run(std::vector<std::string> arguments, const std::string& typed = "") {
    input_.str(typed);
    return runTalwik(arguments, environment_);
  }
  std::string row(int r) const { return screen_.rowText(r); }

  FakeFileSystem files_;
  Screen screen_;
  std::istringstream input_;
  LineInput keyboard_{input_};
  NullDisplay display_;
  Console console_{screen_, keyboard_, display_};
  FixedClock clock_{ClockReading{2026, 12, 22, 10, 11, 12, 0}};
  std::ostringstream errors_;
  // Options set on this environment stay set for later runs in the same test. The engine is a
  // reference and cannot be changed afterwards, so tests with another engine build their own
  // environment.
  RunEnvironment environment_{files_, console_, clock_, errors_};
};

TEST_F(RunDriverTest, CommandLineWithoutUsableSwitchesShowsUsage) {
  // In turn: no words, no /O, both switches but /O before /I, an /O with no name after it, and a
  // word that is no switch.
  const std::vector<std::vector<std::string>> tails = {
      {}, {"/I", "a.log"}, {"/O", "b", "/I", "a"}, {"/I", "a", "/O"}, {"hello"}};
  for (const auto& tail : tails) {
    screen_ = Screen();
    errors_.str("");
    EXPECT_EQ(run(tail), kExitUsage);
    // One line on standard error says what is missing.
    const CommandTail commandTail = makeCommandTail(tail);
    EXPECT_EQ(errors_.str(),
              "talwik: the command line lacks " +
                  std::string(whatTheTailLacks(commandTail, findSwitches(commandTail.upper))) +
                  " (see talwik --help)\n");
    EXPECT_EQ(row(1), "    ZVK TALWIK can not proceed based upon the command line");
    EXPECT_EQ(row(2), "       parameters that you provided.");
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(row(4), "    Please check you command line carefully!");
    EXPECT_EQ(row(6), "    Example: TALWIK /I callers.log /O filename.txt");
    EXPECT_EQ(row(7), "       or TALWIK /M for manual entry of filenames.");
    // The text starts after four blanks, so column 5 holds its first letter; columns count from 1.
    EXPECT_EQ(screen_.cell(1, 5).foreground, 10);
    EXPECT_EQ(screen_.row(), 8);
  }
  // Opening an output would have added an entry, so an empty map shows that no output was opened.
  EXPECT_TRUE(files_.files.empty());
}

TEST_F(RunDriverTest, SlashQuestionMarkShowsUsageAndSucceeds) {
  // Asking for help gives the same screen as a usage error, but counts as success and puts nothing
  // on standard error.
  EXPECT_EQ(run({"/?"}), kExitCompleted);
  EXPECT_EQ(row(1), "    ZVK TALWIK can not proceed based upon the command line");
  EXPECT_EQ(errors_.str(), "");
}

// Only one output can take standard output; with /M that is known only
// after the prompts, and nothing is opened.
TEST_F(RunDriverTest, TwoOutputsToStandardOutputAreAUsageError) {
  files_.files["a.log"] = kSmallLog;
  environment_.options.jsonFile = "-";
  // The second answer names "-" for the report while the options already send the JSON there.
  EXPECT_EQ(run({"/M"}, "a.log\n-\n"), kExitUsage);
  EXPECT_EQ(errors_.str(),
            "talwik: the report file \"-\" and the JSON file \"-\" would both go to standard "
            "output (see talwik --help)\n");
  // Still just the log: neither output was opened.
  EXPECT_EQ(files_.files.size(), 1u);
  // With the JSON sent to a file the run completes, so it was the clash that was refused and not
  // the option itself.
  environment_.options.jsonFile = "r.json";
  errors_.str("");
  EXPECT_EQ(run({"/I", "a.log", "/O", "r.txt"}), kExitCompleted) << errors_.str();
}

TEST_F(RunDriverTest, MissingLogIsAnInputFilenameError) {
  EXPECT_EQ(run({"/I", "none.log", "/O", "out.txt"}), kExitTrapped);
  EXPECT_EQ(row(1), "         Input Filename Error!");
  EXPECT_EQ(screen_.cell(1, 10).foreground, 10);
  // The log is opened before the report, so a wrong log name leaves no empty report behind.
  EXPECT_EQ(files_.files.count("out.txt"), 0u);
  EXPECT_NE(errors_.str().find("run error 53 (File not found)"), std::string::npos);
  EXPECT_NE(errors_.str().find("\"none.log\""), std::string::npos);
}

TEST_F(RunDriverTest, UnopenableReportIsAnOutputFilenameError) {
  files_.files["a.log"] = kSmallLog;
  for (const auto& tail :
       std::vector<std::vector<std::string>>{{"/I", "a.log", "/O", "missing/out.txt"},
                                             {"/I", "a.log", "/O", ""},
                                             {"/I", "a.log", "/O", "a.log"}}) {
    // Only the screen is reset here. The error stream collects the lines of all three runs, and
    // the check after the loop searches it for the last one.
    screen_ = Screen();
    EXPECT_EQ(run(tail), kExitTrapped);
    EXPECT_EQ(row(1), "         Output Filename Error!");
  }
  EXPECT_EQ(files_.files["a.log"], kSmallLog);
  // The last says why.
  EXPECT_NE(errors_.str().find("run error 55 (File already open) opening the report file "
                               "\"a.log\": that is the callers log\n"),
            std::string::npos)
      << errors_.str();
}

TEST_F(RunDriverTest, CompleteRunPaintsTheStartScreenAndTheEndLines) {
  files_.files["callers.log"] = kSmallLog;
  EXPECT_EQ(run({"/i", "callers.log", "/o", "report.txt"}), kExitCompleted);
  EXPECT_EQ(row(1), "       This callers log was started 12/01/94 at 08:00:13. <<<");
  // The start record is painted after seven blanks, so column 8 is its first character.
  EXPECT_EQ(screen_.cell(1, 8).foreground, 12);
  // Names from the command line are shown in capitals, yet the file is opened as typed: the fake
  // looks names up exactly and holds only "callers.log".
  EXPECT_EQ(row(13), "Reading CALLERS.LOG, Please Wait");
  EXPECT_EQ(screen_.cell(13, 1).foreground, 4);
  EXPECT_EQ(row(14), "Tallwick found that 1  users called     1 times!");
  EXPECT_EQ(row(15), "Assigning User Performance Indices");
  EXPECT_EQ(row(16), "Writing REPORT.TXT");
  // Skipping 39 characters leaves the text from column 40 on, the column whose colour is checked
  // next.
  EXPECT_EQ(row(22).substr(39), "ZVK BBS Tallwick 3.1");
  EXPECT_EQ(screen_.cell(22, 40).foreground, 2);
  EXPECT_EQ(row(23), "Your BBS System Report is Completed!");
  EXPECT_EQ(screen_.cell(23, 1).foreground, 14);
  EXPECT_FALSE(files_.files["report.txt"].empty());
  EXPECT_EQ(errors_.str(), "");
}

TEST_F(RunDriverTest, FirstRecordWithoutStartPhraseIsWarnedAndCounted) {
  files_.files["a.log"] = "CALLER #  7\r\nANN called at 10:00\r\nANN logged off at 10:30\r\n";
  EXPECT_EQ(run({"/I", "a.log", "/O", "r.txt"}), kExitCompleted);
  EXPECT_EQ(row(1), "    WARNING: The Start Time and Date are MISSING from A.LOG !!");
  EXPECT_EQ(screen_.cell(1, 5).foreground, 20);
  // A missing start line costs only the warning: the call after it is still counted.
  EXPECT_EQ(row(14), "Tallwick found that 1  users called     1 times!");
}

TEST_F(RunDriverTest, LogsThatEndEarlyStillGiveACompleteRun) {
  // A call counts through its "logged off at" record. The last log has a caller line but no such
  // record, so it gives 0 users and 0 calls like the others.
  const char* logs[] = {
      "",                                                            // empty
      "   ",                                                         // blanks only
      "This callers log was started 12/01/94 at 08:00:13. <<<\r\n",  // start only
      "This callers log was started 12/01/94 at 08:00:13. <<<\r\nCALLER #  5\r\n",
  };
  for (const char* log : logs) {
    screen_ = Screen();
    files_.files["a.log"] = log;
    EXPECT_EQ(run({"/I", "a.log", "/O", "r.txt"}), kExitCompleted) << "log: " << log;
    EXPECT_EQ(row(14), "Tallwick found that 0  users called     0 times!");
    EXPECT_EQ(row(23), "Your BBS System Report is Completed!");
  }
  files_.files["a.log"] = "";
  screen_ = Screen();
  run({"/I", "a.log", "/O", "r.txt"});
  EXPECT_EQ(row(1), "    WARNING: The Start Time and Date are MISSING from A.LOG !!");
}

// After a complete run, standard error warns about the usual mistakes
// with a log: line ends without carriage returns, a record that a double
// quote runs over several lines, bytes after a Ctrl-Z (counted in a file,
// not in a pipe, which is never read past the Ctrl-Z), an empty log, and a
// log in which no call was found.
TEST_F(RunDriverTest, WarningsAboutTheLogAfterACompleteRun) {
  const std::string small = kSmallLog;
  const std::string start = "This callers log was started 12/01/94 at 08:00:13. <<<\r\n";
  const std::string quoted =
      "\"CALLER #  1021\r\nJOHN DOE called at 08:12 on 12/01/94\r\nJOHN DOE logged off at 08:31\"";
  struct Case {
    std::string log;
    bool pipe;  // a source that cannot tell how much is left, and fails if read past its end
    std::string errors;
  };
  // The literals are split after \x1a because a hex escape takes in every hex digit that follows,
  // so "12345" would become part of it. Those five digits with the carriage return and line feed
  // are the 7 unread bytes in the message.
  const Case cases[] = {
      {small, false, ""},
      {small + "\x1a", false, ""},
      {small + "\x1a", true, ""},
      {small + "\x1a"
               "12345\r\n",
       false,
       "talwik: warning: a.log: the log ended at the Ctrl-Z at byte offset " +
           std::to_string(small.size()) + "; the 7 bytes after it were not read\n"},
      {small + "\x1a"
               "12345\r\n",
       true,
       "talwik: warning: a.log: the log ended at the Ctrl-Z at byte offset " +
           std::to_string(small.size()) + "; the rest was not read\n"},
      {"", false, "talwik: warning: a.log: is empty: the report describes no calls\n"},
      {"\x1a"
       "abc",
       false,
       "talwik: warning: a.log: the log ended at the Ctrl-Z at byte offset 0; the 3 bytes after "
       "it were not read\n"
       "talwik: warning: a.log: is empty: the report describes no calls\n"},
      {"This callers log was started 12/01/94 at 08:00:13. <<<\nCALLER #  1021\n"
       "JOHN DOE called at 08:12 on 12/01/94\nJOHN DOE logged off at 08:31\n",
       false,
       "talwik: warning: a.log: 4 line ends are a line feed without a carriage return, so its "
       "lines run together into few records; convert it with unix2dos, or with sed 's/$/\\r/'\n"
       "talwik: warning: a.log: no call was found (no \"logged off at\" record)\n"},
      {start + quoted + "\r\nA\r\n", false,
       "talwik: a.log: record 3 (line 5): caller line without \"called\"\n"
       "talwik: warning: a.log: the record that begins with a double quote on line 2 takes in 3 "
       "lines (" +
           std::to_string(quoted.size()) +
           " bytes) up to the next double quote, so the calls in them were not counted (\"logged "
           "off at\" stands once in it)\n"
           "talwik: warning: a.log: no call was found (no \"logged off at\" record)\n"},
      {start, false, "talwik: warning: a.log: no call was found (no \"logged off at\" record)\n"},
  };
  for (const Case& c : cases) {
    files_.files["a.log"] = c.log;
    // For a pipe the source gives the whole log and throws on the next read. A run that read on
    // after the Ctrl-Z would end in the trap instead of completing.
    files_.logReadable = c.pipe ? c.log.size() : std::string::npos;
    errors_.str("");
    EXPECT_EQ(run({"/I", "a.log", "/O", "r.txt"}), kExitCompleted);
    // The whole text is compared, so one warning too many fails as well as one that is missing.
    EXPECT_EQ(errors_.str(), c.errors) << c.log;
  }
}

// --no-warnings silences every line that is no error: the warnings about
// the log and the notes on records; a run error is said all the same.
TEST_F(RunDriverTest, NoWarningsSilencesWarningsAndRecordNotesButNotErrors) {
  // Bare line feeds do not end a record, so everything up to the Ctrl-Z is one record. It draws a
  // note on record 1 as well as warnings about the log.
  const std::string noisy =
      "This callers log was started 12/01/94 at 08:00:13\nCALLER # 9E99\ncalled at 10:30\n"
      "logged off at 10:45\n\x1a"
      "after";
  files_.files["a.log"] = noisy;
  // The rest of the test compares with this run, so there is no point in going on if it fails.
  ASSERT_EQ(run({"/I", "a.log", "/O", "r.txt"}), kExitCompleted);
  const std::string said = errors_.str();
  EXPECT_NE(said.find("talwik: warning: a.log: "), std::string::npos) << said;
  EXPECT_NE(said.find("talwik: a.log: record 1 (line 1): "), std::string::npos) << said;
  const std::string report = files_.files["r.txt"];

  environment_.options.noWarnings = true;
  errors_.str("");
  // Erased so that the comparison below can only succeed if the second run wrote the report
  // itself.
  files_.files.erase("r.txt");
  EXPECT_EQ(run({"/I", "a.log", "/O", "r.txt"}), kExitCompleted);
  EXPECT_EQ(errors_.str(), "");
  EXPECT_EQ(files_.files["r.txt"], report);

  // A run error after records with notes: the error alone.
  const std::string failing = "This callers log was started 12/01/94\r\nCALLER # 9E99\r\n" +
                              std::string(70000, 'x') + "\r\n";
  files_.files["a.log"] = failing;
  // Stops the log 100 bytes before its end, inside the long row of x, so the failure comes in
  // record 3, after the record that earns a note.
  files_.logReadable = failing.size() - 100;
  const std::string error =
      "talwik: run error 75 (Path/File access error) reading record 3 (line 3) of the callers log "
      "\"a.log\"\n";
  EXPECT_EQ(run({"/I", "a.log", "/O", "r.txt"}), kExitTrapped);
  EXPECT_EQ(errors_.str(), error);
  environment_.options.noWarnings = false;
  errors_.str("");
  EXPECT_EQ(run({"/I", "a.log", "/O", "r.txt"}), kExitTrapped);
  EXPECT_NE(errors_.str(), error);
  // The error line comes first and the notes follow it. Together with the check above, this shows
  // that something does follow once warnings are on again.
  EXPECT_TRUE(errors_.str().starts_with(error)) << errors_.str();
}

// Beyond five such records, one line sums up the rest.
TEST_F(RunDriverTest, RecordsThatAQuoteRunsOverSeveralLinesAreListedThenSummedUp) {
  const std::string record = "\"A\r\nB logged off at 09:00\r\nC\"";
  std::string log = kSmallLog;
  for (int i = 0; i < 8; ++i) log += record + "\r\n";
  files_.files["a.log"] = log;
  EXPECT_EQ(run({"/I", "a.log", "/O", "r.txt"}), kExitCompleted);
  const std::string said = errors_.str();
  for (int line : {7, 10, 13, 16, 19}) {
    EXPECT_NE(
        said.find("the record that begins with a double quote on line " + std::to_string(line) +
                  " takes in 3 lines (" + std::to_string(record.size()) + " bytes)"),
        std::string::npos)
        << said;
  }
  EXPECT_EQ(said.find("on line 22"), std::string::npos) << said;
  EXPECT_NE(said.find("talwik: warning: a.log: 3 more records that begin with a double quote take "
                      "in 9 lines (" +
                      std::to_string(3 * record.size()) +
                      " bytes), whose calls were not counted (\"logged off at\" stands 3 times in "
                      "them)\n"),
            std::string::npos)
      << said;
}

// A log that cannot be read to its end ends in the trap, which names the
// record it was reading and the line that record begins on.
TEST_F(RunDriverTest, FailedLogReadNamesTheRecordAndItsLine) {
  const std::string log = std::string(kSmallLog) + "A, B\r\n" + std::string(70000, 'x') + "\r\n";
  files_.files["a.log"] = log;
  files_.logReadable = log.size() - 100;
  EXPECT_EQ(run({"/I", "a.log", "/O", "r.txt"}), kExitTrapped);
  EXPECT_EQ(errors_.str(),
            "talwik: run error 75 (Path/File access error) reading record 9 (line 8) of the "
            "callers log \"a.log\"\n");
}

// The scan is the environment's engine's: the driver shows the first
// record and the warning it is told of, hands the engine a panel it made,
// and names the engine's place in a run error of the scan.
TEST_F(RunDriverTest, TheEngineOfTheEnvironmentScans) {
  class StubEngine final : public ScanEngine {
   public:
    std::unique_ptr<ScanObserver> makeProgressPanel(Console& console) override {
      ++panels;
      // The warning is still expected in row 1 after this, so its place must not depend on where
      // the panel leaves the cursor.
      console.moveCursor(9, 9);  // the panel is made before the scan
      class QuietPanel final : public ScanObserver {};
      return std::make_unique<QuietPanel>();
    }
    LogReader::Statistics scan(ByteSource& log, TallyStore& store, ScanObserver& observer,
                               ScanPlace& place) override {
      // One byte more than is read and zeroed at the start, so the text is terminated however few
      // bytes arrive.
      char first[5] = {};
      log.read(first, 4);
      observer.firstRecord(first);
      observer.startMissing();
      place = {3, 5};
      store.logStartText = "seen by the engine";
      throw RunError(kPathFileAccessError);
    }
    int panels = 0;
  } engine;
  files_.files["a.log"] = kSmallLog;
  RunEnvironment environment{files_, console_, clock_, errors_, engine};
  EXPECT_EQ(runTalwik({"/I", "a.log", "/O", "r.txt"}, environment), kExitTrapped);
  EXPECT_EQ(engine.panels, 1);
  EXPECT_EQ(row(1), "    WARNING: The Start Time and Date are MISSING from A.LOG !!");
  EXPECT_EQ(row(2), "         Unrecognized Error!");
  // Column 8 lies inside the word WARNING, which begins in column 5. A start record would have its
  // first character there in colour 12, so 20 is the colour of the warning.
  EXPECT_EQ(screen_.cell(1, 8).foreground, 20);
  EXPECT_EQ(errors_.str(),
            "talwik: run error 75 (Path/File access error) at record 3 (line 5) of the callers "
            "log \"a.log\"\n");
}

TEST_F(RunDriverTest, ReportThatCannotBeCompletedEndsInTheTrapAndKeepsTheOldOne) {
  const struct {
    const char* what;
    std::size_t capacity;
    int finishError;
    const char* said;
  } cases[] = {
      {"full disk", 100, 0, "run error 61 (Disk full) writing the report file \"r.txt\""},
      {"close finds the disk full", std::string::npos, kDiskFull,
       "run error 61 (Disk full) writing the report file \"r.txt\""},
      {"close refused", std::string::npos, kPathFileAccessError,
       "run error 75 (Path/File access error) writing the report file \"r.txt\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screen_ = Screen();
    errors_.str("");
    files_.files["a.log"] = kSmallLog;
    files_.files["r.txt"] = "yesterday";
    // A capacity of 100 fails while the report is being written; the other two cases accept every
    // byte and fail in finish.
    files_.faults["r.txt"] = {c.capacity, c.finishError, 0};
    EXPECT_EQ(run({"/I", "a.log", "/O", "r.txt"}), kExitTrapped);
    // The whole report was written before the failure, which the
    // completion line therefore never follows.
    EXPECT_EQ(row(21).substr(0, 32), "Doing Misc. and Exception Report");
    // Row 23 is where a complete run shows its completion line; the error takes its place.
    EXPECT_EQ(row(23), "         Unrecognized Error!");
    EXPECT_EQ(screen_.dump().find("Completed"), std::string::npos);
    // The sink never got as far as its rename, so the old report is intact.
    EXPECT_EQ(files_.files["r.txt"], "yesterday");
    EXPECT_NE(errors_.str().find(c.said), std::string::npos) << errors_.str();
  }
}

// For a board of many users the outputs besides the report are written
// beside it, on threads of their own (here from the first user on): what
// reaches the files, the screen and standard error is what writing them
// one after another gives, and a run error is the first that order meets.
TEST_F(RunDriverTest, OutputsWrittenBesideTheReportFailAsTheyWouldOneAfterAnother) {
  ReportSettings beside;
  beside.threads = 3;
  // The small log has a single user, so the threshold must be 1 for the threads to be used at all.
  beside.severalThreadsFrom = 1;
  const std::unique_ptr<ScanEngine> oneAfterAnother = makeProgramScanEngine({1, 0});
  const std::unique_ptr<ScanEngine> besideTheReport = makeProgramScanEngine({3, 0}, beside);
  const struct {
    const char* what;
    std::vector<std::string> failing;  // outputs whose disk fills after 100 bytes
    const char* said;
  } cases[] = {
      {"all complete", {}, ""},
      {"the report", {"r.txt"}, "run error 61 (Disk full) writing the report file \"r.txt\""},
      {"the report and the JSON",
       {"r.txt", "r.json"},
       "run error 61 (Disk full) writing the report file \"r.txt\""},
      {"the JSON and the CSV",
       {"r.json", "r.csv"},
       "run error 61 (Disk full) writing the JSON file \"r.json\""},
      {"the CSV", {"r.csv"}, "run error 61 (Disk full) writing the CSV file \"r.csv\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Holds copies of all that a run leaves behind, since the next run resets the fixture before
    // the two are compared.
    struct Seen {
      int status;
      std::string errors, screen;
      std::map<std::string, std::string> files;
      Events events;
    };
    const auto runWith = [&](ScanEngine& engine) {
      screen_ = Screen();
      errors_.str("");
      // Replaces the files, events, faults and remembered log name in one step. The faults must be
      // set after this, or they would be lost.
      files_ = FakeFileSystem();
      files_.files = {{"a.log", kSmallLog},
                      {"r.txt", "yesterday"},
                      {"r.json", "yesterday's JSON"},
                      {"r.csv", "yesterday's CSV"}};
      for (const std::string& name : c.failing) files_.faults[name] = {100, 0, 0};
      RunEnvironment environment{files_, console_, clock_, errors_, engine};
      environment.options.jsonFile = "r.json";
      environment.options.csvFile = "r.csv";
      input_.str("");
      const int status = runTalwik({"/I", "a.log", "/O", "r.txt"}, environment);
      return Seen{status, errors_.str(), screen_.dump(), files_.files, files_.events};
    };
    const Seen plain = runWith(*oneAfterAnother);
    const Seen fast = runWith(*besideTheReport);
    EXPECT_EQ(fast.status, plain.status);
    // When two outputs fail, whichever thread fails first must not decide the message: with the
    // JSON and the CSV both failing, the JSON is named, as it comes first in order.
    EXPECT_EQ(fast.errors, plain.errors);
    EXPECT_EQ(fast.screen, plain.screen);
    EXPECT_EQ(fast.files, plain.files);
    EXPECT_EQ(fast.events, plain.events);
    if (c.failing.empty()) {
      EXPECT_EQ(plain.status, kExitCompleted) << plain.errors;
      EXPECT_NE(plain.files.at("r.csv"), "yesterday's CSV");
    } else {
      EXPECT_EQ(plain.status, kExitTrapped);
      EXPECT_EQ(plain.errors, "talwik: " + std::string(c.said) + "\n");
      // No output is replaced if one fails, not even those that were written completely: when only
      // the CSV fails, the report and the JSON stay old as well.
      EXPECT_EQ(plain.files.at("r.txt"), "yesterday");
      EXPECT_EQ(plain.files.at("r.json"), "yesterday's JSON");
      EXPECT_EQ(plain.files.at("r.csv"), "yesterday's CSV");
    }
  }
}

// Every output is finished (synced and closed) before the first is put in
// place, and all are put in place with the ending signals held: a failure
// until the renames leaves every old file; a rename that fails after
// another succeeded leaves the outputs renamed before it new and the rest
// old.
TEST_F(RunDriverTest, OutputsArePutInPlaceTogetherAfterAllAreFinished) {
  const Events allFinishedThenRenamed = {"finish r.txt",  "finish r.json", "finish r.html",
                                         "hold",          "rename r.txt",  "rename r.json",
                                         "rename r.html", "release"};
  const struct {
    const char* what;
    const char* failing;  // the output that fails, or ""
    StringFileSink::Faults faults;
    const char* said;
    // There is no flag for the HTML: it is renamed last, so it is new only when everything
    // succeeds, and the loop checks that directly.
    bool reportNew, jsonNew;
    // A failure while writing comes before any finish, so its list is empty. A failed finish ends
    // the list at that output with no "hold", and a failed rename is followed by "release" without
    // the renames after it.
    Events events;
  } cases[] = {
      {"all complete", "", {}, "", true, true, allFinishedThenRenamed},
      {"the report's sync fails",
       "r.txt",
       {std::string::npos, kDiskFull, 0},
       "run error 61 (Disk full) writing the report file \"r.txt\"",
       false,
       false,
       {"finish r.txt"}},
      {"the JSON's sync fails",
       "r.json",
       {std::string::npos, kDiskFull, 0},
       "run error 61 (Disk full) writing the JSON file \"r.json\"",
       false,
       false,
       {"finish r.txt", "finish r.json"}},
      {"the HTML's close fails",
       "r.html",
       {std::string::npos, kPathFileAccessError, 0},
       "run error 75 (Path/File access error) writing the HTML file \"r.html\"",
       false,
       false,
       {"finish r.txt", "finish r.json", "finish r.html"}},
      {"the HTML's writing fills the disk",
       "r.html",
       {100, 0, 0},
       "run error 61 (Disk full) writing the HTML file \"r.html\"",
       false,
       false,
       {}},
      {"the JSON's rename fails after the report's",
       "r.json",
       {std::string::npos, 0, kPermissionDenied},
       "run error 70 (Permission denied) writing the JSON file \"r.json\"",
       true,
       false,
       {"finish r.txt", "finish r.json", "finish r.html", "hold", "rename r.txt", "rename r.json",
        "release"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screen_ = Screen();
    errors_.str("");
    files_ = FakeFileSystem();
    files_.files = {{"a.log", kSmallLog},
                    {"r.txt", "yesterday"},
                    {"r.json", "yesterday's JSON"},
                    {"r.html", "yesterday's HTML"}};
    if (*c.failing != '\0') files_.faults[c.failing] = c.faults;
    environment_.options.jsonFile = "r.json";
    environment_.options.htmlFile = "r.html";
    const int status = run({"/I", "a.log", "/O", "r.txt"});
    EXPECT_EQ(files_.events, c.events);
    EXPECT_EQ(files_.files["r.txt"] != "yesterday", c.reportNew);
    EXPECT_EQ(files_.files["r.json"] != "yesterday's JSON", c.jsonNew);
    if (*c.failing == '\0') {
      EXPECT_EQ(status, kExitCompleted) << errors_.str();
      EXPECT_NE(files_.files["r.html"], "yesterday's HTML");
      // What follows holds only for runs that failed.
      continue;
    }
    EXPECT_EQ(status, kExitTrapped);
    EXPECT_EQ(files_.files["r.html"], "yesterday's HTML");
    EXPECT_EQ(screen_.dump().find("Completed"), std::string::npos);
    EXPECT_EQ(errors_.str(), "talwik: " + std::string(c.said) + "\n");
  }
}

TEST_F(RunDriverTest, StandardInputCannotBeBothTheLogAndTheAnswers) {
  // The fake does hold a file named "-", so the run fails because the name is refused and not
  // because the log is missing.
  files_.files["-"] = kSmallLog;
  EXPECT_EQ(run({"/M"}, "-\nr.txt\n"), kExitTrapped);
  EXPECT_NE(screen_.dump().find("         Input Filename Error!"), std::string::npos)
      << screen_.dump();
  EXPECT_NE(
      errors_.str().find("run error 52 (Bad file name or number) opening the callers log \"-\": "
                         "standard input holds the answers to the prompts"),
      std::string::npos)
      << errors_.str();
  // The answer for the report was given, but that output was never opened.
  EXPECT_EQ(files_.files.count("r.txt"), 0u);
}

TEST_F(RunDriverTest, PromptsTakeTheNamesWithEntryErrorsAndRedo) {
  files_.files["My.Log"] = kSmallLog;
  // The blank answer and the one with a bare comma are both refused and asked again. Double quotes
  // let a name contain a comma, and they are not part of the name.
  EXPECT_EQ(run({"/m"}, "   \na,b\nMy.Log\n\"out,1.txt\"\n"), kExitCompleted);
  EXPECT_EQ(files_.files.count("out,1.txt"), 1u);
  // Names typed at the prompts are shown as typed, unlike the capitals used for names from the
  // command line.
  EXPECT_EQ(row(13), "Reading My.Log, Please Wait");
  EXPECT_EQ(row(16), "Writing out,1.txt");
}

TEST_F(RunDriverTest, PromptScreenShowsEntryErrorAndRedoFromStart) {
  // The log does not exist, so the screen still shows the prompts.
  EXPECT_EQ(run({"/M"}, "  \nx,y\nno.log\nout.txt\n"), kExitTrapped);
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), " Enter Name of Log File to Read ?");
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(row(5), "                    Entry Error. Please Retry.");
  EXPECT_EQ(row(6), "");
  EXPECT_EQ(row(7), "");
  EXPECT_EQ(row(8), "");
  EXPECT_EQ(row(9), " Enter Name of Log File to Read ? x,y");
  EXPECT_EQ(row(10), "");
  // The two refusals look different: after a blank answer the prompt comes back below empty rows,
  // while this message is followed by the prompt on the very next row.
  EXPECT_EQ(row(11), "Redo from start");
  EXPECT_EQ(row(12), " Enter Name of Log File to Read ? no.log");
  EXPECT_EQ(row(13), "");
  // The output name is asked for before the log is opened, so a wrong log name is reported only
  // after both answers.
  EXPECT_EQ(row(14), " Enter Output File Name ? out.txt");
  EXPECT_EQ(row(15), "");
  EXPECT_EQ(row(16), "         Input Filename Error!");
}

TEST_F(RunDriverTest, EndOfInputAtAPromptEndsInTheTrap) {
  EXPECT_EQ(run({"/M"}, ""), kExitTrapped);
  // The prompt stands in row 3 and the error right below it. No file has been opened yet, so it is
  // not reported as a filename error.
  EXPECT_EQ(row(4), "         Unrecognized Error!");
  EXPECT_NE(errors_.str().find("run error 62"), std::string::npos);
}

}  // namespace
}  // namespace talwik
