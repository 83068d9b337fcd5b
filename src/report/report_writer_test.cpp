#include "report/report_writer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "display/screen.h"
#include "report/activity_sections.h"

namespace talwik {
namespace {

std::string lines(std::initializer_list<std::string_view> rows) {
  std::string out;
  for (std::string_view row : rows) {
    out += row;
    out += "\r\n";
  }
  return out;
}

struct UserRow {
  const char* name;
  float calls, hours, messages, uploads, downloads, bulletins, doors, index;
};

void addUsers(TallyStore& store, std::initializer_list<UserRow> rows) {
  UserTable& table = store.userTable;
  for (const UserRow& row : rows) {
    const int slot = table.addUser(row.name);
    table.calls[slot] = row.calls;
    table.hours[slot] = row.hours;
    table.messages[slot] = row.messages;
    table.uploads[slot] = row.uploads;
    table.downloads[slot] = row.downloads;
    table.bulletins[slot] = row.bulletins;
    table.doors[slot] = row.doors;
    table.index[slot] = row.index;
  }
  store.userCount = static_cast<float>(table.size() - 1);
}

// A console on a virtual screen, standing where the driver leaves it: the
// line below the three end-of-scan lines, in red.
class ReportWriterTest : public testing::Test {
 protected:
  ReportWriterTest() : keyboard_(noInput_), console_(screen_, keyboard_, display_) {
    console_.moveCursor(17, 1);
    console_.setColour(4, 0);
  }

  std::string write(const TallyStore& store) {
    MemorySink bytes;
    {
      ReportSink report(bytes);
      writeReport(store, report, console_, clock_);
      report.flush();
    }
    return bytes.bytes();
  }

  template <typename Writer>
  static std::string render(Writer writer, const TallyStore& store) {
    MemorySink bytes;
    {
      ReportSink report(bytes);
      writer(store, report);
      report.flush();
    }
    return bytes.bytes();
  }

  static std::string separator() {
    MemorySink bytes;
    {
      ReportSink report(bytes);
      writeSectionSeparator(report);
      report.flush();
    }
    return bytes.bytes();
  }

  Screen screen_;
  std::istringstream noInput_;
  LineInput keyboard_;
  NullDisplay display_;
  Console console_;
  FixedClock clock_{ClockReading{2024, 3, 7, 14, 5, 9, 0}};
};

const std::string kHeading = lines({
    "                          Logon  Message Upload Download Bulltns  Door",
    "User Name          Calls  Hours   Count   Count   Count   Read    Usage Index",
    "------------------ -----  -----   -----   -----   -----   ----    ----- -----",
});

TEST_F(ReportWriterTest, SeparatorIsTheDottedLineBetweenTwoBlankLines) {
  EXPECT_EQ(
      separator(),
      lines({" ", "  ..................................................................", " "}));
}

TEST_F(ReportWriterTest, WholeReportInItsOrder) {
  TallyStore store;
  addUsers(store, {
                      {"JOHN DOE", 2, 1.0833334f, 3, 0, 3, 1, 2, 7},
                      {"SYSOP", 1, 0.3333333f, 0, 0, 0, 0, 0, 0},
                      {"MARY SMITH", 2, 1.05f, 1, 1, 0, 3, 1, 7},
                  });
  store.callsProcessed = 1234;
  store.totalHours = 12.5f;
  store.logStartText = "12/01/94 at 08:00:13";
  store.logEndText = "12/02/94 at 07:59";
  store.lowestCallNumber = 1021;
  store.highestCallNumber = 1034;
  store.conferenceTable.publicMessages[1] = 2;
  store.bulletinTable.reads[3] = 2;
  store.doorTable.uses[1] = 2;
  store.downloadTable.fileName.push_back("DOOM.ZIP");
  store.downloadTable.count.push_back(2);
  store.events[kLocalLogons] = 1;
  store.events[kNewUsers] = 1;

  const std::string sep = separator();
  const std::string expected =
      lines({
          "                 Tallwick Report For Spitfire 3.1 BBS Systems",
          " ",
          " TALWIK found that    3 users called 1,234 times from 12/01/94 at 08:00:13",
          " through 12/02/94 at 07:59. Total logon time was  12.50 hours.",
          " ",
      }) +
      kHeading +
      lines({
          // Index 7 first, in slot order, then index 0.
          "JOHN DOE               2   1.08       3       0       3      1        2     7",
          "MARY SMITH             2   1.05       1       1       0      3        1     7",
          "SYSOP                  1   0.33       0       0       0      0        0     0",
      }) +
      sep + lines({"          Report For System Call Numbers   1,021 Through   1,034"}) + sep +
      render(writeConferenceSection, store) + sep + render(writeBulletinSection, store) + sep +
      render(writeDoorSection, store) + sep + render(writeDownloadSection, store) + sep +
      render(writeBaudRateSection, store) + sep + render(writeExceptionSection, store) + sep;
  EXPECT_EQ(write(store), expected);
}

TEST_F(ReportWriterTest, AnnouncesEachSectionOnTheConsole) {
  TallyStore store;
  write(store);
  const char* announced[] = {
      "Doing Conference Message Count Report",
      "Doing Bulletin Report",
      "Processing Door Usage",
      "Finding Top Downloads",
      "Processing Baud Rate Report",
      "Doing Misc. and Exception Report",
  };
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(screen_.rowText(17 + i), announced[i]);
    EXPECT_EQ(screen_.cell(17 + i, 1).foreground, 4);
  }
  EXPECT_EQ(screen_.row(), 23);
  EXPECT_EQ(screen_.column(), 1);
  EXPECT_EQ(screen_.rowText(23), "");
}

TEST_F(ReportWriterTest, WithoutEndMarkerThePeriodRunsToNow) {
  TallyStore store;
  store.logStartText = "12/01/94 at 08:00:13";
  const std::string report = write(store);
  EXPECT_NE(
      report.find("\r\n through 14:05:09 on 03-07-2024. Total logon time was   0.00 hours.\r\n"),
      std::string::npos)
      << report.substr(0, 300);
}

TEST_F(ReportWriterTest, WithoutStartTextTheFirstSummaryLineEndsAfterFrom) {
  TallyStore store;
  store.logEndText = "12/02/94 at 07:59";
  const std::string report = write(store);
  EXPECT_NE(report.find("\r\n TALWIK found that    0 users called     0 times from \r\n"),
            std::string::npos)
      << report.substr(0, 300);
}

// A log that was just started: no call closed out and no call number seen.
// The report is still written whole.
TEST_F(ReportWriterTest, NoUsersAndNoCallNumbers) {
  TallyStore store;
  const std::string report = write(store);
  const std::string head =
      lines({
          "                 Tallwick Report For Spitfire 3.1 BBS Systems",
          " ",
          " TALWIK found that    0 users called     0 times from ",
          " through 14:05:09 on 03-07-2024. Total logon time was   0.00 hours.",
          " ",
      }) +
      kHeading + separator() +
      lines({"          Report For System Call Numbers %9,999,999 Through      -1"}) + separator();
  EXPECT_EQ(report.substr(0, head.size()), head);
  const std::string tail = render(writeExceptionSection, store) + separator();
  ASSERT_GE(report.size(), tail.size());
  EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
}

TEST_F(ReportWriterTest, RosterRowsThatOverrunTheirColumnsGoOnOnTheNextLine) {
  TallyStore store;
  addUsers(store, {
                      // 22 characters: the tab to column 22 ends the line.
                      {"ABCDEFGHIJKLMNOPQRSTUV", 1, 0.25f, 0, 1, 0, 0, 0, 7},
                      // 21 characters: the calls follow at once, and 1000 calls
                      // push the position past the hours column.
                      {"ABCDEFGHIJKLMNOPQRSTU", 1000, 1000, 1, 1, 1, 1, 1, 0},
                  });
  const std::string report = write(store);
  const std::string rows =
      kHeading +
      lines({
          "ABCDEFGHIJKLMNOPQRSTUV",
          "                       1   0.25       0       1       0      0        0     7",
          "ABCDEFGHIJKLMNOPQRSTU%1000",
          "                         %1000.00     1       1       1      1        1     0",
      }) +
      separator();
  EXPECT_NE(report.find(rows), std::string::npos) << report;
}

}  // namespace
}  // namespace talwik
