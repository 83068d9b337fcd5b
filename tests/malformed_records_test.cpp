// Records whose fields cannot be cut where the log format places them: the
// built binary still writes the whole report, ends with status 0 and names
// each such record on standard error.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace talwik::e2e {
namespace {

int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

std::string replaceFirst(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Runs talwik on `log`; the log must come out of the run unchanged.
RunResult runOnLog(const TempDir& dir, const std::string& log) {
  dir.write("callers.log", log);
  RunResult result = runTalwik(dir.path(), {"/I", "callers.log", "/O", "report.txt"});
  EXPECT_EQ(dir.read("callers.log"), log) << "the run changed the log";
  return result;
}

TEST(MalformedRecordsEndToEnd, ReportIsCompleteAndEachRecordIsNamed) {
  TempDir dir;
  RunResult result = runOnLog(dir, readSourceFile("tests/fixtures/malformed_records.log"));
  EXPECT_EQ(result.exitStatus, 0) << result.errors;

  const std::string report = dir.read("report.txt");
  EXPECT_NE(report.find(" TALWIK found that    2 users called     3 times from"), std::string::npos)
      << report;
  // "CALLER # 9E99" counts as call number 0; the "CALLER #" record taken as
  // a caller line starts no call.
  EXPECT_NE(report.find("Report For System Call Numbers       0 Through   1,022"),
            std::string::npos);
  // 14400 baud is counted over 9600, the overflowing rate nowhere.
  EXPECT_NE(report.find("           1200 Baud:   0       Over 9600:   1\r\n"), std::string::npos);
  EXPECT_NE(report.find("            300 Baud:   0       9600 Baud:   0\r\n"), std::string::npos);
  EXPECT_NE(report.find("Misc. Activity and Exception Report"), std::string::npos);
  EXPECT_TRUE(report.ends_with(kReportSeparator));
  EXPECT_EQ(screenRow(result.screen, 14), "Tallwick found that 2  users called     3 times!");
  EXPECT_EQ(screenRow(result.screen, 23), "Your BBS System Report is Completed!");

  const char* const problems[] = {
      "record 1 (line 1): start record without \". <<<\"",
      "record 5 (line 5): download record of 16 characters, too short for a file name",
      "record 8 (line 8): caller line without \"called\"",
      "record 9 (line 9): connect rate beyond the number range",
      "record 11 (line 11): call number beyond the number range",
      "record 12 (line 12): caller line with \"called\" at position 1",
      "record 14 (line 14): end record without \"!<<<<<<<<<<<<\"",
  };
  for (const char* problem : problems)
    EXPECT_EQ(countOf(result.errors, std::string("callers.log: ") + problem + "\n"), 1)
        << problem << "\n"
        << result.errors;
  EXPECT_EQ(countOf(result.errors, "\n"), 7) << result.errors;
  // The explanations come after the screen, not in it.
  EXPECT_EQ(result.screen.find("talwik:"), std::string::npos);
}

// The report's time of day and date, which a log without an end record
// takes from the clock, as "--:--:-- on --------" wherever they stand: two
// runs a second apart write reports that differ there alone.
std::string withoutClockTimes(std::string text) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const std::string_view shape = "00:00:00 on 00-00-0000";
  for (std::size_t at = 0; at + shape.size() <= text.size(); ++at) {
    bool fits = true;
    for (std::size_t k = 0; k < shape.size() && fits; ++k)
      fits = shape[k] == '0' ? isDigit(text[at + k]) : text[at + k] == shape[k];
    if (fits) text.replace(at, shape.size(), "--:--:-- on ----------");
  }
  return text;
}

// --no-warnings: the same report and no word on standard error, but an
// error is still said.
TEST(MalformedRecordsEndToEnd, NoWarningsSilencesTheNotesButNeverAnError) {
  TempDir dir;
  dir.write("callers.log", readSourceFile("tests/fixtures/malformed_records.log"));
  const RunResult noted = runTalwik(dir.path(), {"/I", "callers.log", "/O", "noted.txt"});
  const RunResult silent =
      runTalwik(dir.path(), {"/I", "callers.log", "--no-warnings", "/O", "silent.txt"});
  EXPECT_EQ(silent.exitStatus, 0);
  EXPECT_EQ(silent.errors, "");
  EXPECT_NE(noted.errors, "");
  // The fixture has no end record, so the report says the run's time.
  EXPECT_NE(withoutClockTimes(dir.read("noted.txt")), dir.read("noted.txt"));
  EXPECT_EQ(withoutClockTimes(dir.read("silent.txt")), withoutClockTimes(dir.read("noted.txt")));
  EXPECT_EQ(withoutClockTimes(silent.screen),
            withoutClockTimes(replaceFirst(noted.screen, "NOTED.TXT", "SILENT.TXT")));

  const RunResult failed =
      runTalwik(dir.path(), {"--no-warnings", "/I", "missing.log", "/O", "r.txt"});
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.errors,
            "talwik: run error 53 (File not found) opening the callers log \"missing.log\"\n");
}

TEST(MalformedRecordsEndToEnd, AfterTwentyRecordsTheRestAreCounted) {
  std::string log =
      "This callers log was started 12/01/94 at 08:00:13. <<<\r\n"
      "CALLER #  1021\r\n"
      "JOHN DOE called at 08:12 on 12/01/94\r\n";
  // Records 4 to 28: downloads too short to hold a name, two to a line
  // from line 4 on.
  for (int i = 0; i < 25; ++i) log += "Downloaded X" + std::to_string(i) + (i % 2 == 0 ? "," : "\r\n");
  log += "\r\n";
  log += "JOHN DOE logged off at 08:31\r\n";

  TempDir dir;
  RunResult result = runOnLog(dir, log);
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(countOf(result.errors, "too short for a file name\n"), 20) << result.errors;
  EXPECT_EQ(countOf(result.errors, "callers.log: record 4 (line 4): download record of 13 characters"), 1)
      << result.errors;
  EXPECT_EQ(countOf(result.errors, "callers.log: record 23 (line 13): download record of 14 characters"), 1)
      << result.errors;
  EXPECT_EQ(countOf(result.errors, "record 24 "), 0) << result.errors;
  EXPECT_EQ(countOf(result.errors, "callers.log: 5 more records with problems\n"), 1)
      << result.errors;
  EXPECT_NE(dir.read("report.txt").find(" TALWIK found that    1 users called     1 times from"),
            std::string::npos);
}

// Bytes no callers log should hold: the run counts or ignores each record
// and never ends in a signal.
TEST(MalformedRecordsEndToEnd, ArbitraryBytesNeverCrashTheRun) {
  std::string log = "This callers log was started 12/01/94 at 08:00:13. <<<\r\n";
  for (int i = 0; i < 4000; ++i) {
    const unsigned value = static_cast<unsigned>(i) * 2654435761u;
    log += static_cast<char>(value >> 24);
    if (i % 97 == 0) log += "CALLER #";
    if (i % 89 == 0) log += "logged off at";
    if (i % 83 == 0) log += "baud.";
    if (i % 79 == 0) log += "This callers log was ended";
  }
  log += "\r\nX logged off at 10:00\r\n";
  TempDir dir;
  RunResult result = runOnLog(dir, log);
  EXPECT_LT(result.exitStatus, 128) << result.errors;
}

}  // namespace
}  // namespace talwik::e2e
