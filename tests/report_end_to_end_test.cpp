// The whole report as the built binary writes it: the example callers log
// against its golden report and final screen, and the logs whose report
// depends on the clock or holds no user.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace talwik::e2e {
namespace {

// Runs talwik on a fixture copied into `dir`; the log must come out of the
// run unchanged.
RunResult runOn(const TempDir& dir, const std::string& fixture) {
  const std::string log = readSourceFile(fixture);
  dir.write("callers.log", log);
  RunResult result = runTalwik(dir.path(), {"/I", "callers.log", "/O", "report.txt"});
  EXPECT_EQ(dir.read("callers.log"), log) << "the run changed the log";
  return result;
}

// Line `n` (from 1) of a report, without its CR LF.
std::string reportLine(const std::string& report, int n) {
  std::size_t start = 0;
  for (int i = 1; i < n && start != std::string::npos; ++i) {
    start = report.find("\r\n", start);
    if (start != std::string::npos) start += 2;
  }
  if (start == std::string::npos) return "";
  return report.substr(start, report.find("\r\n", start) - start);
}

// `text` with every digit replaced by '9', to compare a line that holds the
// clock's time by its shape.
std::string digitsAsNines(std::string text) {
  for (char& c : text)
    if (c >= '0' && c <= '9') c = '9';
  return text;
}

TEST(ReportEndToEnd, ExampleLogGivesTheGoldenReportAndScreen) {
  TempDir dir;
  RunResult result = runOn(dir, "examples/callers.log");
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(dir.read("report.txt"), readSourceFile("tests/golden/callers_report.txt"));
  EXPECT_EQ(result.screen, readSourceFile("tests/golden/callers_screen.txt"));
  EXPECT_EQ(screenRow(result.screen, 16), "Writing REPORT.TXT");
  EXPECT_EQ(screenRow(result.screen, 17), "Doing Conference Message Count Report");
  // The product line stays on row 22 to the right of the last section line.
  EXPECT_EQ(screenRow(result.screen, 22),
            "Doing Misc. and Exception Report       ZVK BBS Tallwick 3.1");
  EXPECT_EQ(screenRow(result.screen, 23), "Your BBS System Report is Completed!");
}

TEST(ReportEndToEnd, WithoutEndMarkerThePeriodEndsAtTheCurrentTime) {
  TempDir dir;
  RunResult result = runOn(dir, "tests/fixtures/report_no_end_marker.log");
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  const std::string report = dir.read("report.txt");
  EXPECT_EQ(reportLine(report, 3),
            " TALWIK found that    1 users called     1 times from 12/03/94 at 06:00:00");
  // The time and date of the run, and 25 minutes as 0.42 hours.
  const std::string line = reportLine(report, 4);
  EXPECT_EQ(digitsAsNines(line),
            " through 99:99:99 on 99-99-9999. Total logon time was   9.99 hours.");
  EXPECT_TRUE(line.ends_with("   0.42 hours.")) << line;
  EXPECT_TRUE(report.ends_with(kReportSeparator));
}

// A log that was just started: a call is under way but none has been
// closed out yet.
TEST(ReportEndToEnd, LogWithoutAnyClosedOutCallGivesACompleteReport) {
  TempDir dir;
  RunResult result = runOn(dir, "tests/fixtures/report_just_started.log");
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  const std::string report = dir.read("report.txt");
  EXPECT_EQ(reportLine(report, 3),
            " TALWIK found that    0 users called     0 times from 12/03/94 at 06:00:00");
  // The roster heading is followed directly by the separator.
  EXPECT_EQ(reportLine(report, 8),
            "------------------ -----  -----   -----   -----   -----   ----    ----- -----");
  EXPECT_EQ(reportLine(report, 9), " ");
  EXPECT_EQ(reportLine(report, 10),
            "  ..................................................................");
  EXPECT_EQ(reportLine(report, 12),
            "          Report For System Call Numbers   1,033 Through   1,033");
  EXPECT_NE(report.find("\r\n Bulletin No.  3:  1 \r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\n             Console:   0       2400 Baud:   1\r\n"),
            std::string::npos);
  EXPECT_TRUE(report.ends_with(kReportSeparator));
  EXPECT_EQ(screenRow(result.screen, 14), "Tallwick found that 0  users called     0 times!");
  EXPECT_EQ(screenRow(result.screen, 23), "Your BBS System Report is Completed!");
}

}  // namespace
}  // namespace talwik::e2e
