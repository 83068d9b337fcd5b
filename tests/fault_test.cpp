// Faults of the file system and bad callers logs, through the built binary:
// whatever the log holds and whatever the disk does, talwik ends with a
// complete report or with its error message and exit status 1, never with
// a crash, a hang or a changed log. Every case checks the log's bytes
// afterwards and that no sanitizer spoke (the suite also runs under ASan
// and UBSan).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace talwik::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long one run may take before it counts as a hang.
constexpr std::chrono::seconds kHangLimit{kHangLimitSeconds};

struct FaultLaunch {
  std::string workingDir;
  std::vector<std::string> arguments;
  bool asNobody = false;  // drop root to uid and gid 65534 first
  // Called with the child's pid while it runs; it may signal the child.
  std::function<void(pid_t)> whileRunning;
};

// Runs TALWIK_BINARY without a terminal: standard input empty, standard
// output and error into memory files (no pipe can fill up while the test
// waits), killed after kHangLimit.
Outcome launch(const FaultLaunch& how) {
  Launch launch;
  launch.arguments = how.arguments;
  launch.asNobody = how.asNobody;
  if (how.whileRunning) launch.whileRunning = [&](int pid) { how.whileRunning(pid); };
  return e2e::launch(how.workingDir, launch);
}

Outcome launch(const TempDir& dir, std::vector<std::string> arguments) {
  return launch(FaultLaunch{dir.path(), std::move(arguments), false, nullptr});
}

// The one row of the screen that holds `text`, or "".
std::string rowWith(const std::string& screen, const std::string& text) {
  std::istringstream rows(screen);
  for (std::string row; std::getline(rows, row);)
    if (row.find(text) != std::string::npos) return row;
  return "";
}

// Neither a crash, nor a hang, nor a word from a sanitizer.
void expectNoCrash(const Outcome& outcome, const std::string& what) {
  EXPECT_FALSE(outcome.hung) << what << ": still running after " << kHangLimit.count() << " s";
  EXPECT_FALSE(outcome.signalled) << what << ": killed by signal " << outcome.exitStatus - 128;
  for (const char* word : {"Sanitizer", "runtime error:", "internal error"})
    EXPECT_EQ(outcome.errors.find(word), std::string::npos) << what << ":\n" << outcome.errors;
}

// A complete run: exit status 0, the completion line, a report on disk.
void expectComplete(const Outcome& outcome, const TempDir& dir, const std::string& what) {
  expectNoCrash(outcome, what);
  EXPECT_EQ(outcome.exitStatus, 0) << what << ":\n" << outcome.errors;
  EXPECT_NE(rowWith(outcome.screen, "Your BBS System Report is Completed!"), "") << what;
  EXPECT_TRUE(dir.exists("report.txt")) << what;
}

// Either a complete run, or the trap's message with exit status 1 and the
// run error named on standard error.
void expectCompleteOrTrapped(const Outcome& outcome, const TempDir& dir, const std::string& what) {
  expectNoCrash(outcome, what);
  if (outcome.exitStatus == 0) {
    expectComplete(outcome, dir, what);
    return;
  }
  EXPECT_EQ(outcome.exitStatus, 1) << what;
  EXPECT_NE(rowWith(outcome.screen, "Error!"), "") << what << ":\n" << outcome.screen;
  EXPECT_NE(outcome.errors.find("talwik: run error "), std::string::npos) << what << ":\n"
                                                                          << outcome.errors;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The example log with CR LF line ends, as the BBS writes it.
std::string exampleLog() {
  std::string log = replaceAll(readSourceFile("examples/callers.log"), "\r\n", "\n");
  return replaceAll(log, "\n", "\r\n");
}

// Runs talwik on `log` in a fresh folder and checks that the log is left
// as it was; hands the outcome and the folder to `check`.
void runOnLog(const std::string& log, const std::string& what,
              const std::function<void(const Outcome&, const TempDir&)>& check) {
  TempDir dir;
  dir.write("callers.log", log);
  const Outcome outcome = launch(dir, {"/I", "callers.log", "/O", "report.txt"});
  check(outcome, dir);
  EXPECT_TRUE(dir.read("callers.log") == log) << what << ": the log changed";
}

// The end-of-scan line of a run on `log`, for comparing a damaged log with
// the log it was made from.
std::string foundLine(const std::string& log, const std::string& what) {
  std::string line;
  runOnLog(log, what, [&](const Outcome& outcome, const TempDir& dir) {
    expectComplete(outcome, dir, what);
    line = rowWith(outcome.screen, "Tallwick found that");
  });
  return line;
}

TEST(FaultEndToEnd, ReportOnAFullDiskIsRunError61AndNeverCompleted) {
  const std::string log = exampleLog();
  TempDir dir;
  dir.write("callers.log", log);
  const Outcome outcome = launch(dir, {"/I", "callers.log", "/O", "/dev/full"});
  expectNoCrash(outcome, "/dev/full");
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(rowWith(outcome.screen, "Error!"), "         Unrecognized Error!") << outcome.screen;
  // A report that could not be written is not completed.
  EXPECT_EQ(rowWith(outcome.screen, "Completed!"), "") << outcome.screen;
  EXPECT_NE(outcome.errors.find("talwik: run error 61 (Disk full)"), std::string::npos)
      << outcome.errors;
  EXPECT_EQ(dir.read("callers.log"), log);
}

TEST(FaultEndToEnd, ReportNamedAsADirectoryIsAnOutputFilenameError) {
  const std::string log = exampleLog();
  TempDir dir;
  dir.write("callers.log", log);
  ASSERT_EQ(mkdir(dir.file("reports").c_str(), 0755), 0);
  const Outcome outcome = launch(dir, {"/I", "callers.log", "/O", "reports"});
  expectNoCrash(outcome, "directory");
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.screen, "         Output Filename Error!\n");
  EXPECT_NE(outcome.errors.find("talwik: run error "), std::string::npos) << outcome.errors;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("reports")));
  EXPECT_EQ(dir.read("callers.log"), log);
}

// Access rights mean nothing to root, so as root the binary runs as the
// unprivileged user nobody.
TEST(FaultEndToEnd, LogThatCannotBeReadIsAnInputFilenameError) {
  const bool root = geteuid() == 0;
  const std::string log = exampleLog();
  TempDir dir;
  dir.write("callers.log", log);
  ASSERT_EQ(chmod(dir.file("callers.log").c_str(), 0200), 0);
  if (root) {
    // nobody must reach the folder and be able to run the binary.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    if (access(TALWIK_BINARY, X_OK) != 0) GTEST_SKIP() << "cannot check as root: no binary";
    const Outcome probe = launch(FaultLaunch{dir.path(), {"--version"}, true, nullptr});
    if (probe.exitStatus != 0)
      GTEST_SKIP() << "cannot check as root: uid 65534 cannot run " << TALWIK_BINARY;
  }
  const Outcome outcome =
      launch(FaultLaunch{dir.path(), {"/I", "callers.log", "/O", "report.txt"}, root, nullptr});
  expectNoCrash(outcome, "unreadable log");
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.screen, "         Input Filename Error!\n");
  EXPECT_NE(outcome.errors.find("talwik: run error 70 (Permission denied)"), std::string::npos)
      << outcome.errors;
  EXPECT_FALSE(dir.exists("report.txt"));
  ASSERT_EQ(chmod(dir.file("callers.log").c_str(), 0600), 0);
  EXPECT_EQ(dir.read("callers.log"), log);
}

// Damaged logs that must still give a complete run whose counts are those
// of an undamaged log.
TEST(FaultEndToEnd, DamagedLogsCountWhatAnUndamagedLogCounts) {
  const std::string log = exampleLog();
  const std::string expected = foundLine(log, "the example log");
  ASSERT_NE(expected, "");
  const std::size_t middle = log.find("CALLER #", log.size() / 2);
  ASSERT_NE(middle, std::string::npos);
  const std::size_t lineStart = log.rfind("\r\n", middle) + 2;

  std::string withNuls;  // NUL bytes are dropped wherever they stand
  for (char c : log) {
    withNuls += c;
    if (c != '\r' && c != '\n') withNuls += '\0';
  }
  std::string withHugeRecord = log;  // 10 MB without a phrase between two calls
  withHugeRecord.insert(lineStart, std::string(10 << 20, 'x') + "\r\n");

  struct Case {
    const char* what;
    std::string log;
    std::string countsOf;  // the undamaged log it counts as
  } cases[] = {
      {"NUL bytes after every character", withNuls, log},
      {"lone carriage returns as line ends", replaceAll(log, "\r\n", "\r"), log},
      {"a record of 10 MB", withHugeRecord, log},
      {"a Ctrl-Z in the middle", log.substr(0, lineStart) + "\x1a" + log.substr(lineStart),
       log.substr(0, lineStart)},
  };
  for (const Case& c : cases) {
    const std::string want = c.countsOf == log ? expected : foundLine(c.countsOf, c.what);
    EXPECT_EQ(foundLine(c.log, c.what), want) << c.what;
  }
}

// Damaged logs whose counts are anybody's guess: the run must still end
// cleanly.
TEST(FaultEndToEnd, GarbledLogsEndCleanly) {
  const std::string log = exampleLog();
  const std::size_t middle = log.find("CALLER #", log.size() / 2);
  ASSERT_NE(middle, std::string::npos);
  std::string random(10 << 20, '\0');
  std::mt19937 generator(20261222);
  for (char& c : random) c = static_cast<char>(generator());
  std::string quoteAtEnd = log;
  quoteAtEnd.insert(middle, "\"");

  struct Case {
    const char* what;
    std::string log;
    bool mustComplete;
  } cases[] = {
      {"lone line feeds as line ends", replaceAll(log, "\r\n", "\n"), true},
      {"an unclosed double quote", quoteAtEnd, true},
      {"a record of 10 MB ending in a phrase", log + std::string(10 << 20, 'y') + " logged off at 08:31", true},
      {"10 MB of random bytes", random, false},
  };
  for (const Case& c : cases) {
    runOnLog(c.log, c.what, [&](const Outcome& outcome, const TempDir& dir) {
      if (c.mustComplete) {
        expectComplete(outcome, dir, c.what);
      } else {
        expectCompleteOrTrapped(outcome, dir, c.what);
      }
    });
  }
}

// Names that can be found again in the report: "USR" and six digits.
std::string userName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "USR%06d", n);
  return name;
}

std::string fileName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "DL%06d.ZIP", n);
  return name;
}

// The numbers n of every `prefix` followed by six digits and `suffix` in
// `text`.
std::set<int> numbersAfter(const std::string& text, const std::string& prefix,
                           const std::string& suffix) {
  std::set<int> numbers;
  for (std::size_t at = 0; (at = text.find(prefix, at)) != std::string::npos; ++at) {
    const std::size_t digits = at + prefix.size();
    if (digits + 6 + suffix.size() > text.size()) break;
    bool allDigits = true;
    for (std::size_t i = digits; i < digits + 6; ++i) allDigits = allDigits && std::isdigit(static_cast<unsigned char>(text[i]));
    if (allDigits && text.compare(digits + 6, suffix.size(), suffix) == 0)
      numbers.insert(std::stoi(text.substr(digits, 6)));
  }
  return numbers;
}

TEST(FaultEndToEnd, ManyCallersAndDownloadsAreAllReported) {
  constexpr int kCallers = 300000;
  constexpr int kFiles = 100000;
  std::string log = "This callers log was started 12/01/94 at 08:00:13. <<<\r\n";
  log.reserve(kCallers * 140);
  char record[160];
  for (int i = 0; i < kCallers; ++i) {
    const std::string name = userName(i);
    std::snprintf(record, sizeof record, "------------------------  CALLER #%6d  ----\r\n", i % 999999);
    log += record;
    log += name + " called at 08:12 on 12/01/94\r\n";
    if (i < kFiles) log += "Downloaded C:\\FILES\\" + fileName(i) + " via ZMODEM.\r\n";
    log += name + " logged off at 08:31\r\n";
  }
  log += "This callers log was ended 12/02/94 23:59:02!<<<<<<<<<<<<\r\n";

  runOnLog(log, "many callers", [&](const Outcome& outcome, const TempDir& dir) {
    expectComplete(outcome, dir, "many callers");
    EXPECT_EQ(rowWith(outcome.screen, "Tallwick found that"),
              "Tallwick found that 300000  users called %300,000 times!");
    const std::string report = dir.read("report.txt");
    EXPECT_EQ(numbersAfter(report, "USR", "").size(), std::size_t{kCallers});
    EXPECT_EQ(numbersAfter(report, "DL", ".ZIP").size(), std::size_t{kFiles});
  });
}

// Where the process stands in the file it has open as `path`: the offset
// of that descriptor, or -1 while it has none.
long long readOffset(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) != path) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string());
    std::string key;
    long long position;
    if (info >> key >> position && key == "pos:") return position;
  }
  return -1;
}

TEST(FaultEndToEnd, CtrlCDuringTheScanEndsTheRunAndLeavesTheLog) {
  // Large enough that the scan is still going when the signal comes.
  const std::string example = exampleLog();
  const std::string call = example.substr(example.find("------"));
  std::string log = "This callers log was started 12/01/94 at 08:00:13. <<<\r\n";
  while (log.size() < (std::size_t{64} << 20)) log += call;
  TempDir dir;
  dir.write("callers.log", log);
  const std::string logPath = std::filesystem::canonical(dir.file("callers.log")).string();

  bool interrupted = false;
  const Outcome outcome = launch(FaultLaunch{
      dir.path(), {"/I", "callers.log", "/O", "report.txt"}, false, [&](pid_t pid) {
        const auto deadline = steady_clock::now() + kHangLimit;
        while (steady_clock::now() < deadline) {
          const long long offset = readOffset(pid, logPath);
          if (offset > 0 && offset < static_cast<long long>(log.size())) {
            kill(pid, SIGINT);
            interrupted = true;
            return;
          }
          siginfo_t ended{};
          if (waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
            return;
          std::this_thread::sleep_for(milliseconds(1));
        }
      }});
  ASSERT_TRUE(interrupted) << "the scan ended before it could be interrupted";
  EXPECT_EQ(outcome.exitStatus, 130) << outcome.errors;
  EXPECT_FALSE(outcome.hung);
  for (const char* word : {"Sanitizer", "runtime error:"})
    EXPECT_EQ(outcome.errors.find(word), std::string::npos) << outcome.errors;
  EXPECT_TRUE(dir.read("callers.log") == log) << "the log changed";
}

}  // namespace
}  // namespace talwik::e2e
