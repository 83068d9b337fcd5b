// The report is never lost or damaged, and logs come from anywhere, through
// the built binary: a run that fails in any way leaves yesterday's report
// byte for byte and no temporary file; the report never shares a file with
// the screen or the messages; the log may be standard input and may be
// gzip-compressed.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace talwik::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::chrono::seconds kHangLimit{kHangLimitSeconds};

// Runs talwik with `arguments` and the given standard streams.
Outcome launch(const TempDir& dir, std::vector<std::string> arguments, Stream in = {},
               Stream out = {}, Stream err = {}) {
  Launch how;
  how.arguments = std::move(arguments);
  how.in = std::move(in);
  how.out = std::move(out);
  how.err = std::move(err);
  return launch(dir.path(), how);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The example log with CR LF line ends, and the report it gives.
std::string exampleLog() {
  return replaceAll(replaceAll(readSourceFile("examples/callers.log"), "\r\n", "\n"), "\n", "\r\n");
}
std::string goldenReport() { return readSourceFile("tests/golden/callers_report.txt"); }

// A log whose report is large: 250 users with a call each.
std::string manyUsersLog() {
  std::string log = "This callers log was started 12/01/94 at 08:00:13. <<<\r\n";
  for (int i = 0; i < 250; ++i) {
    const std::string name = "USER NUMBER " + std::to_string(1000 + i);
    log += "CALLER #  " + std::to_string(i + 1) + "\r\n" + name +
           " called at 08:12 on 12/01/94\r\n" + name + " logged off at 08:31\r\n";
  }
  return log + "This callers log was ended 12/02/94 23:59:02!<<<<<<<<<<<<\r\n";
}

// Names in the folder that look like a temporary report.
std::vector<std::string> temporaryFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".talwik-tmp-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// The state letter of /proc/PID/stat: 'S' while blocked in a read.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Feeds `bytes` into a pipe that stays open, waits until talwik has taken
// them, has its report open aside and is blocked reading for more, and
// sends `signalNumber`. Reports whether it got there.
bool signalWhileReading(pid_t pid, int pipeEnd, const std::string& bytes, int signalNumber,
                        const std::string& folder) {
  if (write(pipeEnd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return false;
  const auto deadline = steady_clock::now() + kHangLimit;
  while (steady_clock::now() < deadline) {
    int unread = -1;
    if (ioctl(pipeEnd, FIONREAD, &unread) == 0 && unread == 0 && !temporaryFiles(folder).empty() &&
        processState(pid) == 'S') {
      kill(pid, signalNumber);
      return true;
    }
    siginfo_t ended{};
    if (waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
      return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return false;
}

bool hasText(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

constexpr const char kYesterday[] = "yesterday's report\r\n";

TEST(SafeReportEndToEnd, FailedRunLeavesYesterdaysReportAndNoTemporaryFile) {
  const std::string log = exampleLog();
  std::string damaged = gzipped(log);
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
  const std::string cutShort = gzipped(log).substr(0, 600);
  const struct {
    const char* what;
    std::string log;
    long long fileSizeLimit;  // -1 for none
    int signalNumber;         // sent while talwik waits on a pipe for more of the log
    int exitStatus;
    const char* said;
  } cases[] = {
      {"a damaged compressed log", damaged, -1, 0, 1, "compressed log: "},
      {"a compressed log cut short", cutShort, -1, 0, 1, "unexpected end"},
      {"a full disk", manyUsersLog(), 8192, 0, 1,
       "run error 61 (Disk full) writing the report file"},
      {"Ctrl-C", log.substr(0, 1500), -1, SIGINT, 128 + SIGINT, ""},
      {"SIGTERM", log.substr(0, 1500), -1, SIGTERM, 128 + SIGTERM, ""},
      {"SIGHUP", log.substr(0, 1500), -1, SIGHUP, 128 + SIGHUP, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("report.txt", kYesterday);
    Launch how;
    int pipeEnds[2] = {-1, -1};
    bool signalled = false;
    if (c.signalNumber != 0) {
      ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
      how.arguments = {"/I", "-", "/O", "report.txt"};
      how.in.fd = pipeEnds[0];
      how.whileRunning = [&](int pid) {
        close(pipeEnds[0]);
        signalled = signalWhileReading(pid, pipeEnds[1], c.log, c.signalNumber, dir.path());
      };
    } else {
      dir.write("callers.log", c.log);
      how.arguments = {"/I", "callers.log", "/O", "report.txt"};
    }
    how.fileSizeLimit = c.fileSizeLimit;
    const Outcome outcome = launch(dir.path(), how);
    if (pipeEnds[1] >= 0) close(pipeEnds[1]);
    if (c.signalNumber != 0) {
      EXPECT_TRUE(signalled) << "talwik never waited on the pipe";
    }
    EXPECT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << outcome.errors;
    EXPECT_TRUE(hasText(outcome.errors, c.said)) << outcome.errors;
    EXPECT_FALSE(hasText(outcome.screen, "Completed")) << outcome.screen;
    EXPECT_EQ(dir.read("report.txt"), kYesterday);
    EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
  }
}

TEST(SafeReportEndToEnd, EveryEndingSignalRemovesTheTemporaryFilesAndEndsTheRunByIt) {
  // Sent from outside while talwik waits on a pipe for more of the log,
  // with the report, the JSON and the HTML file all written aside.
  const int signals[] = {SIGHUP,    SIGINT,       SIGQUIT,      SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                         SIGVTALRM, SIGPROF,      SIGXCPU,      SIGPIPE, SIGIO,   SIGPWR,  SIGSYS,
                         SIGSTKFLT, SIGTRAP,      SIGABRT,      SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV,
                         SIGRTMIN,  SIGRTMIN + 1, SIGRTMAX - 1, SIGRTMAX};
  const std::string log = exampleLog().substr(0, 1500);
  for (const int signalNumber : signals) {
    SCOPED_TRACE(std::to_string(signalNumber) + " " + strsignal(signalNumber));
    TempDir dir;
    for (const char* name : {"report.txt", "r.json", "r.html"}) dir.write(name, kYesterday);
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    Launch how;
    how.arguments = {"--json", "r.json", "--html", "r.html", "/I", "-", "/O", "report.txt"};
    how.in.fd = pipeEnds[0];
    bool signalled = false;
    how.whileRunning = [&](int pid) {
      close(pipeEnds[0]);
      signalled = signalWhileReading(pid, pipeEnds[1], log, signalNumber, dir.path());
    };
    const Outcome outcome = launch(dir.path(), how);
    close(pipeEnds[1]);
    EXPECT_TRUE(signalled) << "talwik never waited on the pipe";
    EXPECT_TRUE(outcome.signalled);
    EXPECT_EQ(outcome.exitStatus, 128 + signalNumber) << outcome.errors;
    for (const char* name : {"report.txt", "r.json", "r.html"})
      EXPECT_EQ(dir.read(name), kYesterday);
    EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
  }
}

// `ulimit -t 2` sets the soft and the hard limit, and the hard one sends
// SIGKILL: the run ends by SIGXCPU a second before, cleaned up. The log
// never ends, and reading it costs CPU time.
TEST(SafeReportEndToEnd, CpuTimeLimitEndsTheRunBySigxcpuAndCleanedUp) {
  TempDir dir;
  dir.write("report.txt", kYesterday);
  Launch how;
  how.arguments = {"/I", "/dev/zero", "/O", "report.txt"};
  how.cpuSeconds = 2;
  const Outcome outcome = launch(dir.path(), how);
  EXPECT_TRUE(outcome.signalled);
  EXPECT_EQ(outcome.exitStatus, 128 + SIGXCPU);
  EXPECT_EQ(dir.read("report.txt"), kYesterday);
  EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
}

TEST(SafeReportEndToEnd, ClosedPipeOnStandardOutputEndsTheRunQuietlyBySigpipe) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    const char* completeReport;  // the report.txt of the golden report, or "" for yesterday's
  } cases[] = {
      {"/O - | head -1", {"--json", "r.json", "/I", "callers.log", "/O", "-"}, ""},
      {"--json - | head -1", {"--json", "-", "/I", "callers.log", "/O", "report.txt"}, ""},
      {"--html - | head -1",
       {"--json", "r.json", "--html", "-", "/I", "callers.log", "/O", "report.txt"},
       ""},
      // The final screen comes after every output is in place.
      {"the screen | head -1", {"/I", "callers.log", "/O", "report.txt"}, "report.txt"},
      {"--help | head -1", {"--help"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("callers.log", exampleLog());
    dir.write("report.txt", kYesterday);
    dir.write("r.json", kYesterday);
    int closedPipe[2];
    ASSERT_EQ(pipe2(closedPipe, O_CLOEXEC), 0);
    close(closedPipe[0]);
    const Outcome outcome = launch(dir, c.arguments, {}, {closedPipe[1], ""});
    close(closedPipe[1]);
    EXPECT_TRUE(outcome.signalled);
    EXPECT_EQ(outcome.exitStatus, 128 + SIGPIPE);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(dir.read("report.txt"),
              std::string(c.completeReport).empty() ? kYesterday : goldenReport());
    EXPECT_EQ(dir.read("r.json"), kYesterday);
    EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
  }
}

TEST(SafeReportEndToEnd, ReplacedReportKeepsItsBitsItsLinksTargetAndItsOtherNames) {
  TempDir dir;
  dir.write("callers.log", exampleLog());
  dir.write("kept.txt", kYesterday);
  ASSERT_EQ(chmod(dir.file("kept.txt").c_str(), 0604), 0);
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  dir.write("real/target.txt", kYesterday);
  ASSERT_EQ(symlink("real/target.txt", dir.file("soft.txt").c_str()), 0);
  dir.write("hard.txt", kYesterday);
  ASSERT_EQ(link(dir.file("hard.txt").c_str(), dir.file("real/second-name.txt").c_str()), 0);
  struct stat hardBefore;
  ASSERT_EQ(stat(dir.file("hard.txt").c_str(), &hardBefore), 0);

  for (const char* report : {"kept.txt", "soft.txt", "hard.txt", "fresh.txt"}) {
    const Outcome outcome = launch(dir, {"/I", "callers.log", "/O", report});
    EXPECT_EQ(outcome.exitStatus, 0) << report << ": " << outcome.errors;
  }
  struct stat kept;
  ASSERT_EQ(stat(dir.file("kept.txt").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 07777, 0604u);
  EXPECT_EQ(dir.read("kept.txt"), goldenReport());
  EXPECT_TRUE(fs::is_symlink(dir.file("soft.txt")));
  EXPECT_EQ(dir.read("real/target.txt"), goldenReport());
  struct stat hardAfter;
  ASSERT_EQ(stat(dir.file("hard.txt").c_str(), &hardAfter), 0);
  EXPECT_EQ(hardAfter.st_ino, hardBefore.st_ino);
  EXPECT_EQ(dir.read("real/second-name.txt"), goldenReport());
  EXPECT_EQ(dir.read("fresh.txt"), goldenReport());
  EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
}

// Runs in a child process as uid 65534 until `stop` exists: tries to open
// every temporary report that shows up in `folder`. Ends with 0 when it saw
// one and could open none, 1 when it opened one, 2 when it saw none.
[[noreturn]] void watchForTemporaryReports(const std::string& folder, const std::string& stop) {
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
  bool seen = false;
  while (access(stop.c_str(), F_OK) != 0) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".talwik-tmp-") == std::string::npos) continue;
      seen = true;
      const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) _exit(1);
    }
  }
  _exit(seen ? 0 : 2);
}

// Another user watching the folder of a private report never gets to open
// the new report while it is written.
TEST(SafeReportEndToEnd, AnotherUserCannotOpenAPrivateReportWhileItIsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to watch as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string log = exampleLog();
  dir.write("report.txt", kYesterday);
  ASSERT_EQ(chmod(dir.file("report.txt").c_str(), 0600), 0);
  const pid_t watcher = fork();
  ASSERT_GE(watcher, 0);
  if (watcher == 0) watchForTemporaryReports(dir.path(), dir.file("stop"));
  for (int run = 0; run < 20; ++run) {
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    Launch how;
    how.arguments = {"/I", "-", "/O", "report.txt"};
    how.in.fd = pipeEnds[0];
    how.whileRunning = [&](int) {
      close(pipeEnds[0]);
      // Slowly, so that the report lies aside for a while.
      for (std::size_t at = 0; at < log.size(); at += 512) {
        const std::string piece = log.substr(at, 512);
        if (write(pipeEnds[1], piece.data(), piece.size()) < 0) break;
        std::this_thread::sleep_for(milliseconds(1));
      }
      close(pipeEnds[1]);
    };
    const Outcome outcome = launch(dir.path(), how);
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
  }
  dir.write("stop", "");
  int status = -1;
  ASSERT_EQ(waitpid(watcher, &status, 0), watcher);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the watcher opened a temporary report; 2: it saw none";
  struct stat report;
  ASSERT_EQ(stat(dir.file("report.txt").c_str(), &report), 0);
  EXPECT_EQ(report.st_mode & 07777, 0600u);
  EXPECT_EQ(dir.read("report.txt"), goldenReport());
}

// A report file mounted on its own, as a container's volume is, cannot be
// replaced by a rename (EBUSY): it is written in place. Needs a mount
// namespace of its own, which only a privileged process may make.
TEST(SafeReportEndToEnd, ReportOnAFileMountedOnItsOwnIsWrittenInPlace) {
  TempDir dir;
  dir.write("callers.log", exampleLog());
  ASSERT_EQ(mkdir(dir.file("volume").c_str(), 0755), 0);
  dir.write("volume/report.txt", kYesterday);
  dir.write("volume/r.json", kYesterday);
  dir.write("report.txt", "under the mount");
  dir.write("r.json", "under the mount");
  const std::string folder = dir.path();
  Launch how;
  how.arguments = {"--json", "r.json", "/I", "callers.log", "/O", "report.txt"};
  how.inChild = [&folder] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return false;
    for (const char* name : {"report.txt", "r.json"}) {
      const std::string from = folder + "/volume/" + name, onto = folder + "/" + name;
      if (mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    }
    return true;
  };
  const Outcome outcome = launch(dir.path(), how);
  if (outcome.exitStatus == kNotLaunched) GTEST_SKIP() << "no mount namespace for this process";
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(dir.read("volume/report.txt"), goldenReport());
  EXPECT_EQ(dir.read("volume/r.json").rfind("{\"schema\":", 0), 0u);
  EXPECT_EQ(dir.read("report.txt"), "under the mount");
  EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
}

// Standard streams closed at the start take no output's descriptor: the
// run completes with every output in place.
TEST(SafeReportEndToEnd, ClosedStandardStreamsAreTakenByNoOutput) {
  const struct {
    const char* what;
    bool in, out, err;
  } cases[] = {
      {">&- 2>&-", false, true, true},
      {"<&- >&- 2>&-", true, true, true},
      {"2>&-", false, false, true},
      {">&-", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("callers.log", exampleLog());
    dir.write("report.txt", kYesterday);
    Launch how;
    how.arguments = {"--json", "r.json", "/I", "callers.log", "/O", "report.txt"};
    how.in.closed = c.in;
    how.out.closed = c.out;
    how.err.closed = c.err;
    const Outcome outcome = launch(dir.path(), how);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(dir.read("report.txt"), goldenReport());
    EXPECT_EQ(dir.read("r.json").rfind("{\"schema\":", 0), 0u);
    EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
  }
  // The log "-" on a standard input closed at the start is no empty log.
  TempDir dir;
  Launch how;
  how.arguments = {"/I", "-", "/O", "report.txt"};
  how.in.closed = true;
  const Outcome outcome = launch(dir.path(), how);
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_TRUE(hasText(outcome.errors, "opening the callers log \"-\": standard input is closed"))
      << outcome.errors;
  EXPECT_FALSE(dir.exists("report.txt"));
}

// A symbolic link to nothing as the report: its target is made by the
// rename, so a run that fails (the disk full) leaves nothing there.
TEST(SafeReportEndToEnd, DanglingLinkAsTheReportOnAFullDiskLeavesNothing) {
  TempDir dir;
  dir.write("callers.log", manyUsersLog());
  ASSERT_EQ(symlink("target.txt", dir.file("report.txt").c_str()), 0);
  Launch how;
  how.arguments = {"/I", "callers.log", "/O", "report.txt"};
  how.fileSizeLimit = 8192;
  Outcome outcome = launch(dir.path(), how);
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_TRUE(hasText(outcome.errors, "run error 61 (Disk full) writing the report file"))
      << outcome.errors;
  EXPECT_FALSE(dir.exists("target.txt"));
  EXPECT_TRUE(fs::is_symlink(dir.file("report.txt")));
  EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
  how.fileSizeLimit = -1;
  outcome = launch(dir.path(), how);
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
  EXPECT_TRUE(fs::is_symlink(dir.file("report.txt")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file("target.txt"))));
}

TEST(SafeReportEndToEnd, ReportNeverSharesAFileWithTheScreenOrTheMessages) {
  const std::string log = exampleLog();
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    Stream in, out, err;
    int exitStatus;
    const char* reportIn;  // the file that must hold exactly the report, or ""
    const char* said;      // on standard error (as captured, or in err.txt)
  } cases[] = {
      {"> same.txt",
       {"/I", "callers.log", "/O", "same.txt"},
       {},
       {-1, "same.txt"},
       {},
       0,
       "same.txt",
       ""},
      {"/O /dev/stdout > out.txt",
       {"/I", "callers.log", "/O", "/dev/stdout"},
       {},
       {-1, "out.txt"},
       {},
       0,
       "out.txt",
       ""},
      {"/O -", {"/I", "callers.log", "/O", "-"}, {}, {}, {}, 0, "", ""},
      {"2> err.txt",
       {"/I", "callers.log", "/O", "err.txt"},
       {},
       {},
       {-1, "err.txt"},
       1,
       "",
       "run error 55 (File already open)"},
      {"/O /dev/stderr 2> err.txt",
       {"/I", "callers.log", "/O", "/dev/stderr"},
       {},
       {},
       {-1, "err.txt"},
       1,
       "",
       "run error 55 (File already open)"},
      {"/O /dev/null 2>/dev/null",
       {"/I", "callers.log", "/O", "/dev/null"},
       {},
       {},
       {-1, "/dev/null"},
       0,
       "",
       ""},
      {"/I - /O /dev/stdin < callers.log",
       {"/I", "-", "/O", "/dev/stdin"},
       {-1, "callers.log"},
       {},
       {},
       1,
       "",
       "run error 55 (File already open)"},
      {"/M with the log on standard input",
       {"/M"},
       {-1, "answers.txt"},
       {},
       {},
       1,
       "",
       "run error 52 (Bad file name or number) opening the callers log \"-\": standard input "
       "holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("callers.log", log);
    dir.write("answers.txt", "-\nr.txt\n");
    const Outcome outcome = launch(dir, c.arguments, c.in, c.out, c.err);
    const std::string errors = c.err.path == "err.txt" ? dir.read("err.txt") : outcome.errors;
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << errors;
    EXPECT_TRUE(hasText(errors, c.said)) << errors;
    EXPECT_FALSE(hasText(errors, "Tallwick Report")) << errors;
    if (std::string(c.reportIn) != "") {
      EXPECT_EQ(dir.read(c.reportIn), goldenReport());
    }
    if (std::string(c.what) == "/O -") {
      EXPECT_EQ(outcome.screen, goldenReport());
      EXPECT_EQ(outcome.errors, "");
    }
    EXPECT_EQ(dir.read("callers.log"), log);
    EXPECT_FALSE(dir.exists("r.txt"));
    EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
  }
}

TEST(SafeReportEndToEnd, ScreenThatCannotBeWrittenIsAFailureButTheReportStays) {
  TempDir dir;
  dir.write("callers.log", exampleLog());
  const Outcome outcome =
      launch(dir, {"/I", "callers.log", "/O", "report.txt"}, {}, {-1, "/dev/full"});
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_TRUE(
      hasText(outcome.errors, "talwik: the screen could not be written to standard output: "))
      << outcome.errors;
  EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
  EXPECT_EQ(dir.read("report.txt"), goldenReport());
}

TEST(SafeReportEndToEnd, LogsFromStandardInputAndCompressedLogsGiveThePlainReport) {
  const std::string log = exampleLog();
  const std::size_t half = log.find("CALLER #", log.size() / 2);
  const struct {
    const char* what;
    std::string file;  // callers.log holds this
    bool throughPipe;  // fed through a pipe instead of named
    bool onStandardInput;
  } cases[] = {
      {"/I - < callers.log", log, false, true},
      {"/I - from a pipe", log, true, true},
      {"a compressed log named", gzipped(log), false, false},
      {"a compressed log on standard input", gzipped(log), false, true},
      {"a compressed log through a pipe", gzipped(log), true, true},
      {"two members", gzipped(log.substr(0, half)) + gzipped(log.substr(half)), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("callers.log", c.file);
    Launch how;
    how.arguments = {"/I", c.onStandardInput ? "-" : "callers.log", "/O", "report.txt"};
    int pipeEnds[2] = {-1, -1};
    if (c.throughPipe) {
      ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
      how.in.fd = pipeEnds[0];
      how.whileRunning = [&](int) {
        close(pipeEnds[0]);
        // A few bytes at a time, as a slow producer gives them.
        for (std::size_t at = 0; at < c.file.size(); at += 97) {
          const std::string piece = c.file.substr(at, 97);
          if (write(pipeEnds[1], piece.data(), piece.size()) < 0) break;
        }
        close(pipeEnds[1]);
      };
    } else if (c.onStandardInput) {
      how.in.path = "callers.log";
    }
    const Outcome outcome = launch(dir.path(), how);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_EQ(dir.read("report.txt"), goldenReport());
    EXPECT_TRUE(hasText(outcome.screen, "Your BBS System Report is Completed!"));
  }

  // Members in sequence are the logs in sequence, as `cat` would join them.
  TempDir dir;
  dir.write("plain.log", log + log);
  dir.write("packed.log", gzipped(log) + gzipped(log));
  ASSERT_EQ(launch(dir, {"/I", "plain.log", "/O", "plain.txt"}).exitStatus, 0);
  ASSERT_EQ(launch(dir, {"/I", "packed.log", "/O", "packed.txt"}).exitStatus, 0);
  EXPECT_EQ(dir.read("packed.txt"), dir.read("plain.txt"));
  EXPECT_NE(dir.read("plain.txt"), goldenReport());
}

}  // namespace
}  // namespace talwik::e2e
