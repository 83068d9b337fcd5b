// Whole runs of the program's engine against the reference engine, which
// shares none of its fast paths, on generated logs of every kind the log
// generator makes (odd fields among them) and on hand-made logs that reach
// the hard cases: totals landing on whole numbers or falling back below a
// picture's width, values growing past their pictures, names that overrun
// their row, records cut by commas and quotes and at the reader's block
// edges, and runs that end in a run error.
#include "comparison/engine_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/log_generator.h"

namespace talwik::comparison {
namespace {

constexpr std::string_view kStart = "This callers log was started 12/01/94 at 08:00:13. <<<\r\n";
constexpr std::string_view kEnd = "This callers log was ended 12/02/94 23:59:02!<<<<<<<<<<<<\r\n";

// "HH:MM" of a minute of the day.
std::string clock(int minuteOfDay) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", minuteOfDay / 60 % 100, minuteOfDay % 60);
  return text;
}

// One call from its "CALLER #" record to its logoff record; `events` are
// whole lines put between the caller line and the logoff.
std::string call(std::string_view name, std::string_view logon, std::string_view logoff,
                 int number = 1021, std::string_view events = "",
                 std::string_view lineEnd = "\r\n") {
  char caller[32];
  std::snprintf(caller, sizeof caller, "CALLER #%6d", number);
  std::string text = caller;
  text += lineEnd;
  text.append(name).append(" called at ").append(logon).append(" on 12/01/94").append(lineEnd);
  text += events;
  text.append(name).append(" logged off at ").append(logoff).append(lineEnd);
  return text;
}

// A call on `date` (the caller line's text after "called at HH:MM"), its
// lines ended by CR LF.
std::string datedCall(std::string_view name, std::string_view logon, std::string_view date,
                      std::string_view logoff, int number = 1021) {
  return "CALLER #" + std::to_string(number) + "\r\n" + std::string(name) + " called at " +
         std::string(logon) + std::string(date) + "\r\n" + std::string(name) + " logged off at " +
         std::string(logoff) + "\r\n";
}

// A call of `minutes` (0 to 1439) that starts at 00:00.
std::string callOf(std::string_view name, int minutes, int number = 1021) {
  return call(name, "00:00", clock(minutes), number);
}

std::string framed(const std::string& calls) {
  return std::string(kStart) + calls + std::string(kEnd);
}

std::string repeated(int times, const std::string& text) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string manyCallsOf(int calls, int minutes) {
  std::string out;
  for (int i = 0; i < calls; ++i)
    out += callOf(i % 2 ? "JOHN DOE" : "MARY SMITH", minutes, 1000 + i);
  return framed(out);
}

struct HandMadeLog {
  const char* name;
  std::string log;
};

// Shows the log in a failure message: whole when small, else its start.
std::string shown(const std::string& log) { return "log: \"" + escaped(log, 1500) + "\""; }

std::vector<HandMadeLog> durationLogs() {
  std::vector<HandMadeLog> logs;
  logs.push_back(
      {"whole-hour calls", framed(callOf("A", 60) + callOf("B", 120) + callOf("A", 180, 1022) +
                                  call("C", "08:00", "08:00") + call("D", "23:00", "01:00") +
                                  call("E", "10:00", "09:00"))});
  {
    std::string calls;
    for (int i = 0; i < 40; ++i)
      calls += callOf(i % 3 ? "JOHN DOE" : "SYSOP", 15 * (1 + i % 6), 1000 + i);
    logs.push_back({"quarter-hour calls", framed(calls)});
  }
  logs.push_back({"a total of 1 hour from quarters", manyCallsOf(4, 15)});
  logs.push_back({"a total of 10 hours from 75 minutes", manyCallsOf(8, 75)});
  logs.push_back({"a total of 100 hours from 15 minutes", manyCallsOf(400, 15)});
  logs.push_back({"a total of 100 hours from 100 minutes", manyCallsOf(60, 100)});
  logs.push_back({"a total of 1000 hours from hours", manyCallsOf(1000, 60)});
  logs.push_back({"a total of 1000 hours from 20 minutes", manyCallsOf(3000, 20)});
  logs.push_back({"hours growing past 1000 by 7 minutes", manyCallsOf(9000, 7)});
  logs.push_back(
      {"45, 15 and 60 minutes", framed(callOf("A", 45) + callOf("B", 15) + callOf("C", 60))});
  logs.push_back({"24 whole hours in four calls", manyCallsOf(4, 360)});
  {
    // A logon hour outside the day makes the duration negative; the total
    // falls past -100 hours, wider than its picture.
    std::string calls;
    for (int i = 0; i < 30; ++i) calls += call("NEG", "99:00", "00:00", 2000 + i);
    calls += call("POS", "00:00", "23:59");
    for (int i = 0; i < 10; ++i) calls += call("ODD", "-1:-5", "12:3");
    logs.push_back({"negative durations", framed(calls)});
  }
  {
    std::string calls;
    for (int i = 0; i < 20; ++i) calls += i % 2 ? call("X", "00:30", "00:00") : callOf("X", 30);
    logs.push_back({"totals swinging around zero", framed(calls)});
  }
  {
    // The total grows past 1,000 hours, wider than "###.##", and a negative
    // call brings it back below: the shorter value leaves the end of the
    // longer one on the panel.
    std::string calls;
    for (int i = 0; i < 42; ++i) calls += callOf("LONG", 1439, 3000 + i);
    calls += call("BACK", "99:00", "00:00", 3100);
    calls += callOf("LONG", 5, 3101);
    logs.push_back({"hours falling back below 1000", framed(calls)});
  }
  return logs;
}

std::vector<HandMadeLog> widthLogs() {
  std::vector<HandMadeLog> logs;
  {
    // Users and calls past 9,999: "#,###" overflows on both.
    std::string calls;
    for (int i = 0; i < 10050; ++i) calls += callOf("USER " + std::to_string(i), i % 90, i);
    logs.push_back({"10,050 users", framed(calls)});
  }
  {
    std::string events;
    events += repeated(1100, "Public msg entered in Conference #1\r\n");
    events += repeated(1100, "Uploaded C:\\UPLOADS\\A.ZIP via ZMODEM.\r\n");
    events += repeated(1100, "Downloaded C:\\FILES\\B.ZIP via ZMODEM.\r\n");
    events += repeated(1100, "Executed Door A\r\n");
    events += repeated(1100, "Read Bulletin No. 3\r\n");
    logs.push_back({"counts past 999 in one call",
                    framed(callOf("A", 5) + call("B", "00:00", "00:10", 1022, events) +
                           callOf("C", 5, 1023))});
  }
  logs.push_back(
      {"system call numbers of every width",
       framed(callOf("A", 1, 999999) + callOf("B", 1, -99999) + callOf("C", 1, 0) +
              callOf("D", 1, 7) + "CALLER #\r\nE called at 00:00\r\nE logged off at 00:01\r\n")});
  {
    // "Caller: " puts the name at column 28, and 20 blanks follow it: these
    // lengths end the item just before, on and after the last column.
    std::string calls;
    int number = 1;
    for (int length : {31, 32, 33, 34, 52, 53, 54, 72, 73, 74, 140, 200}) {
      calls += callOf(
          std::string(static_cast<std::size_t>(length), static_cast<char>('A' + number % 26)),
          number, number);
      ++number;
    }
    calls += callOf("SHORT", 3, number);
    calls += callOf("SHORT", 3, number + 1);
    logs.push_back({"caller names ending near the last column", framed(calls)});
  }
  {
    std::string name(5000, 'N');
    for (std::size_t i = 0; i < name.size(); i += 7) name[i] = static_cast<char>('a' + i % 26);
    logs.push_back({"a caller name longer than the screen",
                    framed(callOf(name, 10) + repeated(60, callOf(name, 1, 1022)) +
                           callOf("AFTER", 2, 1023) + callOf("AFTER", 2, 1024))});
  }
  logs.push_back({"a first record that fills the screen",
                  std::string(3000, 'F') + "\r\n" + callOf("A", 5) + std::string(kEnd)});
  return logs;
}

std::vector<HandMadeLog> recordLogs() {
  std::vector<HandMadeLog> logs;
  const std::string basic =
      callOf("JOHN DOE", 17) + callOf("MARY SMITH", 44, 1022) + callOf("JOHN DOE", 3, 1023);
  logs.push_back({"commas after records",
                  framed("CALLER #  1021, x\r\nJOHN DOE called at 08:00 on 12/01/94, ARQ\r\n"
                         "Connected at 2400 baud., ARQ/V42BIS\r\nRead Bulletin No. 3, page 2\r\n"
                         "JOHN DOE logged off at 08:30, bye\r\n,,,\r\n" +
                         basic)});
  logs.push_back({"quotes", framed("CALLER #  1021\r\n\"JOHN DOE\" called at 08:00\r\n"
                                   "\"JOHN DOE called at 08:00, on\r\nJOHN\"\r\n"
                                   "JOHN DOE logged off at 09:00\r\n\"Public msg entered\r\n" +
                                   basic + "\"JOHN DOE logged off at 10:00")});
  {
    std::string calls =
        call("JOHN DOE", "08:00", "08:45", 1021, "Connected at 2400 baud.\n", "\n") +
        call("MARY SMITH", "09:00", "10:00", 1022, "Executed Door C\n", "\n");
    logs.push_back({"lines with line feeds only",
                    "This callers log was started 12/01/94 at 08:00:13. <<<\n" + calls +
                        "This callers log was ended 12/02/94 23:59:02!<<<<<<<<<<<<\n"});
  }
  logs.push_back({"a missing start record", basic + std::string(kEnd)});
  logs.push_back({"a start taken from a node record",
                  "CALLER #  1021\r\nA called at 08:00\r\n12/01/94 at 08:12:40 using Node 2\r\n"
                  "A logged off at 09:00\r\n" +
                      basic});
  logs.push_back({"the logoffs alone", "A logged off at 00:00\r\nA logged off at 03:00\r\n"});
  logs.push_back({"a Ctrl-Z before the end", framed(basic) + "\x1A" + callOf("NEVER", 5)});
  return logs;
}

// Records that stop no scan though their fields are not where they should
// be, and logs that end where a record was still awaited.
std::vector<HandMadeLog> oddLogs() {
  const std::string basic = callOf("JOHN DOE", 17) + callOf("MARY SMITH", 44, 1022);
  return {
      {"an empty log", ""},
      {"the start record alone", std::string(kStart)},
      {"no call closed out", framed("")},
      {"a connect rate at the start of a record",
       framed(basic + "300 baud.\r\n" + callOf("LATER", 5, 1023))},
      {"a caller line without called",
       framed(basic + "CALLER #  1023\r\nDOE, JOHN called at 08:00\r\n")},
      {"a log that ends after CALLER #", std::string(kStart) + basic + "CALLER #  1023\r\n"},
      {"an end record with its marker too early",
       std::string(kStart) + basic + "This callers log was ended!<<<<<<<<<<<<\r\n"},
      {"a call number beyond the number range",
       framed(basic + "CALLER #9E+999\r\nA called at 00:00\r\nA logged off at 00:10\r\n")},
  };
}

// Caller lines whose dates reach the calendar's edges and the reading's:
// calls across midnight into a leap day, a new month, year and century,
// the ends of the two-digit year window, dates that do not exist or do not
// read as one, users whose calls go back in time or stay on one day.
std::vector<HandMadeLog> dateLogs() {
  std::vector<HandMadeLog> logs;
  logs.push_back({"across midnight at the calendar's edges",
                  framed(datedCall("ANN LEE", "23:50", " on 02/28/96", "00:10") +
                         datedCall("ANN LEE", "23:55", " on 02/29/96", "00:05", 1022) +
                         datedCall("ANN LEE", "00:15", " on 03/01/96", "00:45", 1023) +
                         datedCall("BO DIAZ", "23:59", " on 02/28/97", "00:01", 1024) +
                         datedCall("BO DIAZ", "00:01", " on 03/01/97", "01:00", 1025) +
                         datedCall("CY YOUNG", "23:30", " on 12/31/99", "00:30", 1026) +
                         datedCall("CY YOUNG", "00:30", " on 01/01/00", "02:00", 1027) +
                         datedCall("CY YOUNG", "23:00", " on 02/29/00", "23:59", 1028) +
                         datedCall("DI FOX", "22:00", " on 12/31/68", "01:00", 1029) +
                         datedCall("DI FOX", "01:00", " on 01/01/69", "02:00", 1030) +
                         datedCall("ED KOCH", "10:00", " on 04/30/95", "10:30", 1031) +
                         datedCall("ED KOCH", "10:00", " on 06-30-95", "10:30", 1032) +
                         datedCall("ED KOCH", "10:00", " on 09/30/95", "10:30", 1033) +
                         datedCall("ED KOCH", "10:00", " on 11/30/95", "10:30", 1034))});
  std::string odd;
  int number = 2000;
  for (std::string_view date : {" on 02/29/97",
                                " on 02/30/96",
                                " on 04/31/95",
                                " on 13/01/95",
                                " on 00/10/95",
                                " on 12/00/95",
                                " on 12/32/95",
                                " on 12/01-95",
                                " on 12-01/95",
                                " on 1/5/95",
                                " on 12/01/1994",
                                " on 12/01/9",
                                " on ",
                                "",
                                "  on 12/01/94",
                                " On 12/01/94",
                                " on 12/01/94 (local)",
                                " on 12.01.94",
                                " on 1a/01/94",
                                " on -1/01/94",
                                " on 12/01/94\t",
                                " at 12/01/94",
                                " on 12 01 94",
                                " on 99/99/99"})
    odd += datedCall("ODD DATES", "08:00", date, "08:30", number++);
  logs.push_back({"dates that do not exist or do not read as one", framed(odd)});
  logs.push_back({"users back in time and on one day",
                  framed(datedCall("BACK", "08:00", " on 12/05/94", "09:00") +
                         datedCall("SAME DAY", "09:00", " on 12/03/94", "09:10", 1022) +
                         datedCall("BACK", "08:00", " on 12/01/94", "09:00", 1023) +
                         datedCall("SAME DAY", "21:00", " on 12/03/94", "21:10", 1024) +
                         datedCall("BACK", "08:00", " on 12/09/94", "09:00", 1025) +
                         datedCall("BACK", "08:00", "", "09:00", 1026) +
                         datedCall("UNDATED", "08:00", " on 02/31/94", "09:00", 1027) +
                         datedCall("BACK", "08:00", " on 12/03/94", "09:00", 1028) +
                         "BACK logged off at 10:00\r\nBACK logged off at 11:00\r\n")});
  logs.push_back(
      {"logoffs before any caller line, then dated ones",
       "X logged off at 00:10\r\n" +
           framed(datedCall("A", "23:00", " on 12/31/94", "00:00") + "A logged off at 00:20\r\n")});
  logs.push_back({"a caller line cut short of its date, and one that ends on it",
                  framed("CALLER #1\r\ncalled at 08:00 on 12/01/94\r\nlogged off at 09:00\r\n"
                         "CALLER #2\r\nA called at 08:00 on 12/01/9\r\nA logged off at 09:00\r\n"
                         "CALLER #3\r\nB called at 08:00 on 12/02/94\r\nB logged off at 09:00\r\n"
                         "CALLER #4\r\nC called at 8:00 on 12/03/94\r\nC logged off at 9:00\r\n"
                         "CALLER #5\r\nD called at 08:00 on 12/04/94, ARQ\r\n"
                         "D logged off at 09:00\r\n")});
  return logs;
}

// Names left out, spelt as callers and sysops spell them: letter case,
// blanks at the ends, a tab at the end (the reader drops those before a
// record), code page 437 letters given in UTF-8, near misses; a call left
// out whose length would fail; left-out calls between a caller line and
// further logoffs.
std::vector<HandMadeLog> leftOutLogs() {
  std::string calls;
  int number = 3000;
  for (std::string_view name :
       {"GUEST", "guest", "  Guest ", "GUEST\t", "GUESTS", "GUE ST", "J\x99RG BERG", "j\x94rg berg",
        "J\x94RG BERG", "SYSOP TWO", "Sysop  Two", "ANN LEE"}) {
    calls += datedCall(name, "08:00", " on 12/0" + std::to_string(number % 9 + 1) + "/94",
                       "08:3" + std::to_string(number % 10), number);
    ++number;
  }
  const std::string events =
      "Public msg entered in Conference #1\r\nDownloaded C:\\FILES\\B.ZIP via ZMODEM.\r\n"
      "Executed Door A\r\nRead Bulletin No. 3\r\nUploaded C:\\UP\\A.ZIP via ZMODEM.\r\n";
  return {
      {"spellings of the names left out", framed(calls)},
      {"a left-out call with events, then logoffs without a caller line",
       framed(call("GUEST", "08:00", "09:00", 1, events) + "GUEST logged off at 10:00\r\n" +
              call("ANN LEE", "10:00", "11:00", 2, events) + "ANN LEE logged off at 12:00\r\n" +
              call("GUEST", "99:00", "9E+99", 3, events) + call("ANN LEE", "1", "2", 4))},
      {"every call left out", framed(call("GUEST", "08:00", "09:00") + call("guest", "1", "2", 2))},
  };
}

const FrameSchedule kSchedules[] = {FrameSchedule::every(), FrameSchedule::sparse(7, 5),
                                    FrameSchedule::sparse(11), FrameSchedule::never()};

// The logs given the tiny chunks under the first schedule.
constexpr std::size_t kLargestLogForTinyChunks = 256 * 1024;

// Both engines on every log under every schedule; each run must end with
// `status`, or the case does not test what it is named for. The program's
// engine runs on every setting under the first schedule (on the settings
// for whole logs alone where the log is large), on the settings for whole
// logs under the others.
void expectEnginesAgree(const std::vector<HandMadeLog>& logs, int status = kExitCompleted,
                        const std::vector<std::string>& excluded = {}) {
  for (const HandMadeLog& log : logs) {
    for (const FrameSchedule& schedule : kSchedules) {
      SCOPED_TRACE(std::string(log.name) + ", " + schedule.name());
      const bool tiny = &schedule == &kSchedules[0] && log.log.size() <= kLargestLogForTinyChunks;
      int plainStatus = -1;
      const std::string difference = compareEnginesOnLog(
          log.log, schedule, &plainStatus, {},
          {.excludedNames = excluded, .settings = tiny ? everySetting() : wholeLogSettings()});
      EXPECT_TRUE(difference.empty()) << difference << shown(log.log);
      EXPECT_EQ(plainStatus, status) << shown(log.log);
      if (!tiny) continue;
      // The chunks cut as a pipe is, read in order by the cutter.
      const std::string inOrder =
          compareEnginesOnLog(log.log, schedule, &plainStatus, {.readsAtOffsets = false},
                              {.excludedNames = excluded, .settings = tinyChunkSettings()});
      EXPECT_TRUE(inOrder.empty()) << "read in order: " << inOrder << shown(log.log);
    }
  }
}

TEST(EngineComparisonTest, DurationsAndTotalsLandingOnWholeNumbers) {
  expectEnginesAgree(durationLogs());
}

TEST(EngineComparisonTest, ValuesGrowingPastTheirWidths) { expectEnginesAgree(widthLogs()); }

TEST(EngineComparisonTest, RecordsCutByCommasQuotesAndLineEnds) {
  expectEnginesAgree(recordLogs());
}

TEST(EngineComparisonTest, OddRecordsAndEarlyEnds) { expectEnginesAgree(oddLogs()); }

TEST(EngineComparisonTest, CallsByDateAndUsersFirstAndLastCalls) { expectEnginesAgree(dateLogs()); }

TEST(EngineComparisonTest, NamesLeftOut) {
  expectEnginesAgree(leftOutLogs(), kExitCompleted, support::excludedNames());
  // The same logs with nothing left out.
  expectEnginesAgree(leftOutLogs());
}

// A log that cannot be read on, or a report that fills the disk, ends the
// run in the trap wherever it happens: at the first read, mid-scan right
// after a close-out, at the end of the log, and while the report is written.
TEST(EngineComparisonTest, RunErrorsMidRun) {
  std::string calls;
  for (int i = 0; i < 3000; ++i) calls += callOf("USER " + std::to_string(i % 40), i % 75, i);
  const std::string log = framed(calls);
  const std::size_t afterLogoff = log.find("logged off at", log.size() / 2) + 19;
  constexpr std::size_t kAll = std::string::npos;
  const LogFileConditions failures[] = {
      {kAll, 0, kAll},           {kAll, 1, kAll},
      {kAll, afterLogoff, kAll}, {kAll, log.size() / 2, kAll},
      {5, log.size() / 2, kAll}, {kAll, log.size() - 1, kAll},
      {kAll, kAll, 0},           {kAll, kAll, 700},
      {kAll, kAll, 2000},
  };
  for (const LogFileConditions& failure : failures) {
    for (const FrameSchedule& schedule : kSchedules) {
      SCOPED_TRACE("reads of at most " + std::to_string(failure.maxRead) +
                   " bytes, log readable for " + std::to_string(failure.logReadableBytes) +
                   " bytes, report capacity " + std::to_string(failure.reportCapacity) + ", " +
                   schedule.name());
      int status = -1;
      const std::string difference = compareEnginesOnLog(log, schedule, &status, failure);
      EXPECT_TRUE(difference.empty()) << difference;
      EXPECT_EQ(status, kExitTrapped);
    }
  }
}

// Records, and the phrases in them, cut across the reader's blocks: the
// log handed out in short reads, a log whose logoff phrases straddle the
// 64 KiB marks, and one whose logoff records end there.
TEST(EngineComparisonTest, RecordsAcrossBlockEdges) {
  support::LogOptions options;
  options.seed = 12;
  options.commas = true;
  options.oddFields = true;
  support::LogGenerator generator(options);
  std::string generated;
  generator.appendStart(generated);
  for (int i = 0; i < 1500; ++i) generator.appendCall(generated);
  generator.appendEnd(generated);

  std::string straddling(kStart);
  for (std::size_t edge = 1; edge <= 4; ++edge) {
    // "logged off at" begins 3, 6, 9 and 12 bytes before the edge.
    const std::size_t phraseAt = edge * 65536 - 3 * edge;
    const std::string tail = "\r\nJOHN DOE ";
    std::string head = "CALLER #  1021\r\nJOHN DOE called at 08:00 on 12/01/94\r\n";
    while (straddling.size() + head.size() + 40 < phraseAt) head += "Read Bulletin No. 3\r\n";
    head.resize(phraseAt - straddling.size() - tail.size(), 'x');
    straddling += head + tail;
    ASSERT_EQ(straddling.size(), phraseAt);
    straddling += "logged off at 08:3" + std::to_string(edge) + "\r\n";
  }
  straddling += kEnd;

  // Logoff records whose carriage return is the last byte of a block, or
  // the first of the next, or the one before, each with an empty line after.
  std::string ending(kStart);
  for (std::size_t edge = 1; edge <= 6; ++edge) {
    const std::size_t crAt = edge * 65536 - 1 + (edge % 3) - 1;
    const std::string logoff = "JOHN DOE logged off at 08:4" + std::to_string(edge);
    std::string head = "CALLER #  1021\r\nJOHN DOE called at 08:00 on 12/01/94\r\n";
    while (ending.size() + head.size() + logoff.size() + 40 < crAt)
      head += "Read Bulletin No. 3\r\n";
    head += std::string(crAt - ending.size() - head.size() - logoff.size() - 2, 'x') + "\r\n";
    ending += head + logoff;
    ASSERT_EQ(ending.size(), crAt);
    ending += "\r\n\r\n";
  }
  ending += kEnd;

  constexpr std::size_t kAll = std::string::npos;
  for (const std::string* log : {&generated, &straddling, &ending}) {
    for (std::size_t maxRead : {std::size_t{1}, std::size_t{7}, std::size_t{4093}, kAll}) {
      for (const FrameSchedule& schedule : {FrameSchedule::every(), FrameSchedule::sparse(3)}) {
        SCOPED_TRACE(std::string(log == &generated    ? "generated log, seed 12, commas, odd fields"
                                 : log == &straddling ? "logoffs straddling the 64 KiB marks"
                                                      : "logoffs ending at the 64 KiB marks") +
                     ", reads of at most " + std::to_string(maxRead) + " bytes, " +
                     schedule.name());
        int status = -1;
        const std::string difference =
            compareEnginesOnLog(*log, schedule, &status, {maxRead, kAll, kAll});
        EXPECT_TRUE(difference.empty()) << difference;
        EXPECT_EQ(status, kExitCompleted);
      }
    }
  }
}

TEST(EngineComparisonTest, PromptedNamesAndEntryErrors) {
  const std::string log = framed(callOf("JOHN DOE", 30) + callOf("MARY", 90, 1022));
  for (const FrameSchedule& schedule : kSchedules) {
    SCOPED_TRACE(schedule.name());
    int status = -1;
    const std::string difference = compareEngines(
        [&](ScanEngine& engine, std::optional<std::size_t> keep) {
          MemoryFiles files("callers.log", log);
          RunOutcome outcome = runEngine(engine, files, {"/M"}, schedule, keep,
                                         "   \na,b\ncallers.log\n\nreport.txt\n");
          outcome.report = files.report;
          outcome.reportOpened = files.reportOpened;
          return outcome;
        },
        &status);
    EXPECT_TRUE(difference.empty()) << difference;
    EXPECT_EQ(status, kExitCompleted);
  }
}

// The comparison itself must see a difference where there is one.
TEST(EngineComparisonTest, DifferencesAreFoundAndShown) {
  ScreenState plain;
  ScreenState fast;
  fast.cells[8 * Screen::kColumns + 24].ch = '7';
  fast.column = 3;
  const std::string screen = describeScreenDifference(plain, fast);
  EXPECT_NE(screen.find("first differing row 9, column 25"), std::string::npos) << screen;
  EXPECT_NE(screen.find("cursor: plain row 1 column 1, fast row 1 column 3"), std::string::npos)
      << screen;
  EXPECT_EQ(describeScreenDifference(plain, plain), "");

  const std::string bytes = describeBytesDifference("abc\r\ndef", "abc\r\nxef");
  EXPECT_NE(bytes.find("offset 5"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("abc\\r\\nxef"), std::string::npos) << bytes;
  EXPECT_EQ(describeBytesDifference("same", "same"), "");
  EXPECT_NE(describeBytesDifference("short", "shorter").find("offset 5"), std::string::npos);

  // Two engines that draw different frames: a run that changes the cursor
  // before its second frame, seen by one engine only.
  const std::string frames =
      compareEngines([](ScanEngine& engine, std::optional<std::size_t> keep) {
        Screen screen;
        RecordingDisplay display(FrameSchedule::every(), keep);
        display.update(screen);
        if (&engine == &fastEngine()) screen.moveCursor(4, 9);
        display.update(screen);
        RunOutcome outcome;
        outcome.frames = display.frames();
        outcome.keptFrame = display.keptFrame();
        return outcome;
      });
  EXPECT_NE(frames.find("first difference at frame 1"), std::string::npos) << frames;
  EXPECT_NE(frames.find("cursor: plain row 1 column 1, fast row 4 column 9"), std::string::npos)
      << frames;
}

TEST(EngineComparisonTest, ScansOfHandMadeLogsLeaveTheSameStore) {
  for (const auto& [logs, excluded] :
       {std::pair{dateLogs(), std::vector<std::string>{}},
        std::pair{leftOutLogs(), support::excludedNames()},
        std::pair{recordLogs(), std::vector<std::string>{}},
        std::pair{oddLogs(), std::vector<std::string>{"JOHN DOE"}}}) {
    for (const HandMadeLog& log : logs) {
      SCOPED_TRACE(log.name);
      const std::string difference = compareScans(log.log, everySetting(), excluded);
      EXPECT_TRUE(difference.empty()) << difference << shown(log.log);
    }
  }
  // The hand-made logs reach what they are made for.
  const ScanResult edges = scanWith(plainEngine(), dateLogs()[0].log);
  EXPECT_EQ(edges.store.callsByDate.days.size(), 14u);
  EXPECT_EQ(edges.store.callsByDate.undatedCalls, 0);
  const ScanResult odd = scanWith(plainEngine(), dateLogs()[1].log);
  EXPECT_GT(odd.store.callsByDate.undatedCalls, 10);
  // Only "12/01/94" with text after it and the first eight characters of
  // "12/01/1994" (2019-12-01) read as dates.
  EXPECT_EQ(odd.store.callsByDate.days.size(), 2u);
  const ScanResult leftOut =
      scanWith(plainEngine(), leftOutLogs()[0].log, support::excludedNames());
  EXPECT_EQ(leftOut.store.excludedNames.callsLeftOut(), 6);
  EXPECT_EQ(leftOut.store.userCount, 6);
}

// The store comparison must see a difference in any member, floats bit
// for bit.
TEST(EngineComparisonTest, StoreDifferencesAreFound) {
  const std::string log = framed(call("ANN LEE", "08:00", "09:00"));
  const ScanResult scanned = scanWith(plainEngine(), log, {"NOBODY"});
  ASSERT_EQ(describeStoreDifference(scanned.store, scanned.store), "");
  const auto differs = [&scanned](const std::function<void(TallyStore&)>& change,
                                  std::string_view member) {
    TallyStore changed = scanned.store;
    change(changed);
    const std::string difference = describeStoreDifference(scanned.store, changed);
    EXPECT_NE(difference.find(member), std::string::npos) << member << ": " << difference;
  };
  differs([](TallyStore& s) { s.userTable.firstDate[1] += 1; }, "userTable.firstDate[1]");
  differs([](TallyStore& s) { s.userTable.lastDate.push_back(kNoDate); }, "userTable.lastDate");
  differs([](TallyStore& s) { s.callsByDate.days[19941201].hours = -0.0f; },
          "callsByDate[19941201].hours");
  differs([](TallyStore& s) { s.callsByDate.days.clear(); }, "callsByDate: dates");
  differs([](TallyStore& s) { s.callsByDate.undatedCalls = 1; }, "undatedCalls");
  differs([](TallyStore& s) { s.excludedNames.countCall(0); }, "excludedNames[0].calls");
  differs([](TallyStore& s) { s.callInProgress.date = 19941202; }, "callInProgress.date");
  differs([](TallyStore& s) { s.callInProgress.doors = 1; }, "callInProgress.doors");
  differs([](TallyStore& s) { s.expectCallerLine = 1; }, "expectCallerLine");
  differs([](TallyStore& s) { s.noteFieldProblem("x"); }, "fieldProblemCount");
}

// The panel's hours must read as the report's summary does.
TEST(EngineComparisonTest, PanelHoursMatchTheReport) {
  const std::vector<HandMadeLog> logs = {
      {"logoffs at 00:00 and 03:00", "A logged off at 00:00\r\nA logged off at 03:00\r\n"},
      {"45, 15 and 60 minutes", framed(callOf("A", 45) + callOf("B", 15) + callOf("C", 60))},
      {"24 whole hours in four calls", manyCallsOf(4, 360)},
  };
  const char* expected[] = {"3.00", "2.00", "24.00"};
  for (std::size_t i = 0; i < logs.size(); ++i) {
    for (ScanEngine* engine : {&fastEngine(), &plainEngine()}) {
      SCOPED_TRACE(std::string(logs[i].name) + (engine == &fastEngine() ? ", fast" : ", plain"));
      MemoryFiles files("callers.log", logs[i].log);
      const RunOutcome outcome =
          runEngine(*engine, files, {"/I", "callers.log", "/O", "r"}, FrameSchedule::never());
      ASSERT_EQ(outcome.status, kExitCompleted) << outcome.errors;
      std::string panel;
      for (int column = 22; column <= 27; ++column)
        panel += static_cast<char>(outcome.screen.cell(8, column).ch);
      panel.erase(0, panel.find_first_not_of(' '));
      const std::string_view marker = "Total logon time was ";
      const std::size_t at = files.report.find(marker);
      ASSERT_NE(at, std::string::npos) << escaped(files.report);
      std::string report = files.report.substr(at + marker.size());
      report.erase(report.find(" hours."));
      report.erase(0, report.find_first_not_of(' '));
      EXPECT_EQ(report, expected[i]);
      EXPECT_EQ(panel, report);
    }
  }
}

// Generated logs of every kind the generator makes: over 100,000 calls in
// all, each kind with its own frame schedule.
struct GeneratedKind {
  const char* name;
  support::LogOptions options;
  int calls;
  FrameSchedule schedule;
  std::vector<std::string> excluded = {};
};

std::vector<GeneratedKind> generatedKinds() {
  using support::LogOptions;
  return {
      {"ordinary", LogOptions{.seed = 1}, 30000, FrameSchedule::sparse(1)},
      {"commas", LogOptions{.seed = 2, .commas = true}, 15000, FrameSchedule::every()},
      {"line feeds only", LogOptions{.seed = 3, .lineEnd = "\n"}, 12000, FrameSchedule::never()},
      {"start from a node record", LogOptions{.seed = 4, .startRecord = false}, 10000,
       FrameSchedule::sparse(4, 3)},
      {"no start, node or end records",
       LogOptions{.seed = 5, .startRecord = false, .endRecord = false, .nodeRecords = false}, 10000,
       FrameSchedule::every()},
      {"Ctrl-Z tail, commas, line feeds",
       LogOptions{.seed = 6, .commas = true, .lineEnd = "\n", .ctrlZ = true}, 8000,
       FrameSchedule::sparse(6)},
      {"a very long record", LogOptions{.seed = 7, .longRecord = 300000}, 5000,
       FrameSchedule::every()},
      {"1,600 users and 5,000 files", LogOptions{.seed = 8, .users = 1600, .files = 5000}, 12000,
       FrameSchedule::sparse(8)},
      {"the sysop alone", LogOptions{.seed = 9, .users = 0, .files = 1}, 3000,
       FrameSchedule::every()},
      {"whole-hour calls", LogOptions{.seed = 10, .durationStep = 60}, 6000,
       FrameSchedule::every()},
      {"quarter-hour calls", LogOptions{.seed = 11, .durationStep = 15}, 6000,
       FrameSchedule::sparse(11, 2)},
      {"odd fields", LogOptions{.seed = 13, .oddFields = true}, 20000, FrameSchedule::sparse(13)},
      {"odd fields, commas, line feeds",
       LogOptions{.seed = 14, .commas = true, .lineEnd = "\n", .oddFields = true}, 8000,
       FrameSchedule::every()},
      {"dates at the calendar's edges", LogOptions{.seed = 15, .dates = true}, 20000,
       FrameSchedule::sparse(15)},
      {"dates, names left out, odd fields, commas",
       LogOptions{
           .seed = 16, .commas = true, .oddFields = true, .dates = true, .leftOutCallers = true},
       12000, FrameSchedule::every(), support::excludedNames()},
      {"names left out, sysop alone",
       LogOptions{.seed = 17, .users = 0, .leftOutCallers = true},
       3000,
       FrameSchedule::sparse(17, 3),
       {"SYSOP", "GUEST"}},
  };
}

// The log of a kind, of at most `calls` calls.
std::string generate(const GeneratedKind& kind, int calls = std::numeric_limits<int>::max()) {
  support::LogGenerator generator(kind.options);
  std::string log;
  generator.appendStart(log);
  for (int i = 0; i < std::min(calls, kind.calls); ++i) generator.appendCall(log);
  generator.appendEnd(log);
  return log;
}

// The calls of a kind's shorter log, for the tiny chunks.
constexpr int kCallsForTinyChunks = 1500;

// gtest shows a failing case by this, not by its bytes.
void PrintTo(const GeneratedKind& kind, std::ostream* out) { *out << kind.name; }

class GeneratedLogTest : public ::testing::TestWithParam<GeneratedKind> {};

TEST_P(GeneratedLogTest, EnginesAgree) {
  const GeneratedKind& kind = GetParam();
  SCOPED_TRACE("generated log \"" + std::string(kind.name) + "\": seed " +
               std::to_string(kind.options.seed) + ", " + std::to_string(kind.calls) + " calls, " +
               kind.schedule.name());
  const std::string log = generate(kind);
  int status = -1;
  const std::string difference =
      compareEnginesOnLog(log, kind.schedule, &status, {},
                          {.excludedNames = kind.excluded, .settings = wholeLogSettings()});
  EXPECT_TRUE(difference.empty()) << difference;
  EXPECT_EQ(status, kExitCompleted);

  SCOPED_TRACE("its first " + std::to_string(kCallsForTinyChunks) + " calls in tiny chunks");
  const std::string shorter = generate(kind, kCallsForTinyChunks);
  const std::string tinyDifference =
      compareEnginesOnLog(shorter, kind.schedule, &status, {},
                          {.excludedNames = kind.excluded, .settings = tinyChunkSettings()});
  EXPECT_TRUE(tinyDifference.empty()) << tinyDifference;
  const std::string inOrderDifference =
      compareEnginesOnLog(shorter, kind.schedule, &status, {.readsAtOffsets = false},
                          {.excludedNames = kind.excluded, .settings = tinyChunkSettings()});
  EXPECT_TRUE(inOrderDifference.empty()) << "read in order: " << inOrderDifference;
}

// Below the run: the whole store each scan leaves, member by member (what
// no output shows as well: the call still open at the end, the read state,
// the field problems), with the reads of the log short and whole.
TEST_P(GeneratedLogTest, ScansLeaveTheSameStore) {
  const GeneratedKind& kind = GetParam();
  const std::string log = generate(kind);
  SCOPED_TRACE("generated log \"" + std::string(kind.name) + "\", reads of at most 4093 bytes");
  const std::string difference = compareScans(log, wholeLogSettings(), kind.excluded, 4093);
  EXPECT_TRUE(difference.empty()) << difference;
  const std::string tinyDifference =
      compareScans(generate(kind, kCallsForTinyChunks), tinyChunkSettings(), kind.excluded, 4093);
  EXPECT_TRUE(tinyDifference.empty()) << "in tiny chunks: " << tinyDifference;

  // The kinds reach what they are made for.
  const ScanResult plain = scanWith(plainEngine(), log, kind.excluded);
  if (!kind.excluded.empty()) {
    EXPECT_GT(plain.store.excludedNames.callsLeftOut(), 0);
  }
  if (kind.options.dates) {
    const auto& days = plain.store.callsByDate.days;
    EXPECT_GT(plain.store.callsByDate.undatedCalls, 0);
    for (std::int32_t key : {19960229, 20000229, 20000101, 20681231, 19690101, 20040229})
      EXPECT_TRUE(days.contains(key)) << "no call on " << key;
    EXPECT_FALSE(days.contains(19970229));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, GeneratedLogTest, ::testing::ValuesIn(generatedKinds()),
                         [](const ::testing::TestParamInfo<GeneratedKind>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
}  // namespace talwik::comparison
