/*
 * Checks the activity report's sections byte for byte against literal text. A test sets counters
 * and tables directly in a new TallyStore, runs a section writer into memory through render(), and
 * compares the result with the rows that lines() joins. Download tests fill their table through
 * fillDownloads(), and those about the entry list compare only the part that downloadList() cuts
 * out. The last test joins the output of six writers and finds the event counters by their labels.
 * Blanks in the expected rows count, also those at the end of a row.
 */
#include "report/activity_sections.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_stream.h"
#include "format/text_sink.h"

namespace talwik {
namespace {

using SectionWriter = void (*)(const TallyStore&, TextSink&);

// The exact bytes a section writes to a report file.
std::string render(SectionWriter write, const TallyStore& store) {
  MemorySink bytes;
  {
    // The inner block ends the ReportSink's life before the bytes are read, and flush() runs after
    // the writer, so the string is taken only when the sink on top of it has finished.
    ReportSink report(bytes);
    write(store, report);
    report.flush();
  }
  return bytes.bytes();
}

// Report lines, each ended by CR LF.
std::string lines(std::initializer_list<std::string_view> rows) {
  std::string out;
  for (std::string_view row : rows) {
    // The last row gets its line end too, so an expected text ends in CR LF. A row of " " stands
    // for a line holding one blank, which differs from an empty line.
    out += row;
    out += "\r\n";
  }
  return out;
}

// Download table entries in slot order; an empty name is counted in slot 1.
void fillDownloads(TallyStore& store, const std::vector<std::pair<std::string, float>>& entries) {
  // The slot comes from the length of fileName while the count is appended to count, so the two
  // must start out equally long. Slot 1 must already exist in a new table, since the empty name's
  // count is assigned there and not appended.
  DownloadTable& table = store.downloadTable;
  for (const auto& [name, count] : entries) {
    if (name.empty()) {
      // The count is set, not added: a second empty name would replace the first one's count. No
      // slot is added, so lastSlot stays as it is.
      table.count[1] = count;
      continue;
    }
    // Taken before the push: with n names in the table the new one gets slot n. Names should
    // differ within one call, as a repeated name would get a second slot and slotOf would point to
    // the later one only.
    table.slotOf[name] = static_cast<int>(table.fileName.size());
    table.fileName.push_back(name);
    table.count.push_back(count);
    table.lastSlot = static_cast<float>(table.fileName.size() - 1);
  }
}

// The second blank line is the one that follows the conference list; with no conference to list it
// comes right after the blank line below the heading.
TEST(ConferenceSectionTest, NothingCountedStillWritesTheFixedLines) {
  TallyStore store;
  const std::string expected = lines({
      "          Report of Conference Message Activity",
      " ",
      " ",
      "          Messages Deleted:  0             Comments to the Sysop:  0",
      "         Net-Mail Messages:  0                     Chat Requests:  0",
  });
  EXPECT_EQ(render(writeConferenceSection, store), expected);
}

TEST(ConferenceSectionTest, ListsEveryConferenceWithMessagesInAscendingOrder) {
  TallyStore store;
  // The index is the conference number, and 0 is a conference like the others. Having messages of
  // one kind is enough to be listed: 0 public and 5 non-public give a total of 5.
  store.conferenceTable.privateMessages[0] = 5;  // non-public only
  store.conferenceTable.publicMessages[7] = 12;
  store.conferenceTable.privateMessages[7] = 3;
  // The public count no longer fits its three places and prints as %1000, using up two of the
  // blanks behind it, so "Non-Public" keeps its column. The total, 1000 + 1, still fits and prints
  // as 1,001.
  store.conferenceTable.publicMessages[99] = 1000;  // too wide for "###"
  store.conferenceTable.privateMessages[99] = 1;
  store.events[kMessagesDeleted] = 1;
  store.events[kSysopComments] = 2;
  store.events[kNetMailMessages] = 3;
  store.events[kChatRequests] = 4;
  const std::string expected = lines({
      "          Report of Conference Message Activity",
      " ",
      "Conference:  0   Total New Messages:    5   Public:  0     Non-Public:  5",
      "Conference:  7   Total New Messages:   15   Public: 12     Non-Public:  3",
      "Conference: 99   Total New Messages:1,001   Public:%1000   Non-Public:  1",
      " ",
      "          Messages Deleted:  1             Comments to the Sysop:  2",
      "         Net-Mail Messages:  3                     Chat Requests:  4",
  });
  EXPECT_EQ(render(writeConferenceSection, store), expected);
}

// One row for the bulletin and the door test, whose sections both put three entries on a line. The
// cases hold none, three and four entries, because the end of the list depends on whether the last
// line is full.
struct FlowCase {
  const char* what;
  std::vector<std::pair<int, float>> entries;  // table slot, count
  float fixedCount;                            // over-50 reads, menu extensions
  std::string expected;
};

// The line in progress is ended before the fixed line whatever it holds. After no entry or a full
// line of three it holds one blank, which shows as a blank line; after four entries it holds the
// fourth, so no blank line follows.
TEST(BulletinSectionTest, FlowsThreeEntriesToALine) {
  const FlowCase cases[] = {
      {"none read",
       {},
       0,
       lines({
           "          Report On Bulletins Read",
           " ",
           " ",
           "          Read Count For Bulletins Numbered Over 50:  0",
       })},
      {"a full line",
       {{1, 2}, {12, 1}, {50, 999}},
       0,
       lines({
           "          Report On Bulletins Read",
           " ",
           " Bulletin No.  1:  2     Bulletin No. 12:  1      Bulletin No. 50:999 ",
           " ",
           "          Read Count For Bulletins Numbered Over 50:  0",
       })},
      {"a full line and one more",
       {{1, 2}, {12, 1}, {49, 3}, {50, 1000}},
       7,
       lines({
           "          Report On Bulletins Read",
           " ",
           " Bulletin No.  1:  2     Bulletin No. 12:  1      Bulletin No. 49:  3 ",
           " Bulletin No. 50:%1000 ",
           "          Read Count For Bulletins Numbered Over 50:  7",
       })},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new store for each case keeps the counts of one case out of the next.
    TallyStore store;
    for (auto [slot, count] : c.entries) store.bulletinTable.reads[slot] = count;
    // The count for numbers over 50 sits in the same table as the bulletins but is shown only in
    // the fixed line: the 7 of the last case adds no entry to the list. It is set after the loop,
    // so it would replace an entry given for that slot.
    store.bulletinTable.reads[kOverFiftySlot] = c.fixedCount;
    EXPECT_EQ(render(writeBulletinSection, store), c.expected);
  }
}

// The lines flow as in the bulletin section, but one more blank line stands before the fixed line.
// No doors thus give three blank lines below the heading, and a full line of doors is followed by
// two.
TEST(DoorSectionTest, FlowsThreeEntriesToALine) {
  const FlowCase cases[] = {
      {"none used",
       {},
       0,
       lines({
           "          Report On Door Usage",
           " ",
           " ",
           " ",
           "              Menu Extension Selections:  0",
       })},
      {"a full line",
       {{1, 1}, {2, 12}, {26, 3}},
       4,
       lines({
           "          Report On Door Usage",
           " ",
           " Door A:  1          Door B: 12          Door Z:  3 ",
           " ",
           " ",
           "              Menu Extension Selections:  4",
       })},
      {"a full line and one more",
       {{1, 1}, {2, 12}, {3, 1}, {26, 3}},
       0,
       lines({
           "          Report On Door Usage",
           " ",
           " Door A:  1          Door B: 12          Door C:  1 ",
           " Door Z:  3 ",
           " ",
           "              Menu Extension Selections:  0",
       })},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.what);
    TallyStore store;
    // Slots count from 1 and print as letters: 1 is door A, 2 is B and 26 is Z.
    for (auto [slot, count] : c.entries) store.doorTable.uses[slot] = count;
    store.events[kMenuExtensions] = c.fixedCount;
    EXPECT_EQ(render(writeDoorSection, store), c.expected);
  }
}

TEST(DownloadSectionTest, WholeSectionWithItsFixedLines) {
  TallyStore store;
  // The smaller count goes in first, so the expected line, with DOOM.ZIP in front, also shows that
  // the list is ordered by count and not by slot.
  fillDownloads(store, {{"PKZ204G.EXE", 2}, {"DOOM.ZIP", 3}});
  store.events[kBatchTransfers] = 5;
  store.events[kExternalTransfers] = 5;  // plain number: its digit one column left
  const std::string expected = lines({
      "          Top File Downloads Report",
      " ",
      "     DOOM.ZIP:  3  PKZ204G.EXE:  2 ",
      " ",
      "  Batch File Transfers Invoked:  5",
      "       External File Transfers: 5 ",
  });
  EXPECT_EQ(render(writeDownloadSection, store), expected);
}

// The three are the blank line under the heading, the entry line that stayed empty, and the blank
// line that closes the list.
TEST(DownloadSectionTest, NothingDownloadedLeavesThreeBlankLines) {
  TallyStore store;
  const std::string expected = lines({
      "          Top File Downloads Report",
      " ",
      " ",
      " ",
      "  Batch File Transfers Invoked:  0",
      "       External File Transfers: 0 ",
  });
  EXPECT_EQ(render(writeDownloadSection, store), expected);
}

// Only the entry lines and the two closing lines, between the heading and
// the transfer lines.
std::string downloadList(const TallyStore& store) {
  const std::string all = render(writeDownloadSection, store);
  const std::string head = lines({"          Top File Downloads Report", " "});
  const std::size_t tail = all.find("  Batch File Transfers");
  // The checks here are EXPECT and not ASSERT because ASSERT returns without a value, which a
  // function returning a string cannot do. If the transfer line is missing, the test is marked
  // failed and substr() returns everything after the heading.
  EXPECT_EQ(all.compare(0, head.size(), head), 0);
  EXPECT_NE(tail, std::string::npos);
  return all.substr(head.size(), tail - head.size());
}

struct DownloadCase {
  const char* what;
  std::vector<std::pair<std::string, float>> entries;  // slot order
  std::string expected;
};

// The counts fall in the order the names should appear, so they decide which position a name
// takes. A name is set by a tab to its end column minus its length, then a blank, then the name.
// LONGFILENAME.ZIP has 16 characters: in second place the tab goes to 30 - 16 = 14, but the first
// entry already reaches column 17, so a new line starts and the name fills columns 15 to 30. A
// line broken off this way has no blank at its end, unlike one ended after an entry.
TEST(DownloadSectionTest, NamesAlignInEveryPosition) {
  const DownloadCase cases[] = {
      {"short names end in columns 13, 30, 48 and 66",
       {{"A", 9}, {"BB", 8}, {"CCC", 7}, {"DDDDDDDDDDD", 6}, {"E", 5}},
       lines({
           "            A:  9           BB:  8           CCC:  7   DDDDDDDDDDD:  6 ",
           "            E:  5 ",
           " ",
       })},
      {"twelve-character names",
       {{"ABCDEFGHIJKL", 4}, {"BCDEFGHIJKLM", 3}, {"CDEFGHIJKLMN", 2}, {"DEFGHIJKLMNO", 1}},
       lines({
           " ABCDEFGHIJKL:  4 BCDEFGHIJKLM:  3  CDEFGHIJKLMN:  2  DEFGHIJKLMNO:  1 ",
           " ",
           " ",
       })},
      {"empty name first",
       {{"", 9}, {"F1", 8}, {"F2", 7}, {"F3", 6}},
       lines({
           "            :  9            F1:  8            F2:  7            F3:  6 ",
           " ",
           " ",
       })},
      {"empty name second",
       {{"", 8}, {"F1", 9}, {"F2", 7}, {"F3", 6}},
       lines({
           "           F1:  9             :  8            F2:  7            F3:  6 ",
           " ",
           " ",
       })},
      {"empty name third",
       {{"", 7}, {"F1", 9}, {"F2", 8}, {"F3", 6}},
       lines({
           "           F1:  9           F2:  8              :  7            F3:  6 ",
           " ",
           " ",
       })},
      {"empty name fourth",
       {{"", 6}, {"F1", 9}, {"F2", 8}, {"F3", 7}},
       lines({
           "           F1:  9           F2:  8            F3:  7              :  6 ",
           " ",
           " ",
       })},
      {"long name first: the tab target below 1 means column 1",
       {{"LONGFILENAME.ZIP", 9}, {"S1", 8}, {"S2", 7}, {"S3", 6}},
       lines({
           " LONGFILENAME.ZIP:  9       S1:  8            S2:  7            S3:  6 ",
           " ",
           " ",
       })},
      {"long name second starts a new line",
       {{"S1", 9}, {"LONGFILENAME.ZIP", 8}, {"S2", 7}, {"S3", 6}},
       lines({
           "           S1:  9",
           "              LONGFILENAME.ZIP:  8            S2:  7            S3:  6 ",
           " ",
           " ",
       })},
      {"long name third starts a new line",
       {{"S1", 9}, {"S2", 8}, {"LONGFILENAME.ZIP", 7}, {"S3", 6}},
       lines({
           "           S1:  9           S2:  8",
           "                                LONGFILENAME.ZIP:  7            S3:  6 ",
           " ",
           " ",
       })},
      {"long name fourth starts a new line",
       {{"S1", 9}, {"S2", 8}, {"S3", 7}, {"LONGFILENAME.ZIP", 6}},
       lines({
           "           S1:  9           S2:  8            S3:  7",
           "                                                  LONGFILENAME.ZIP:  6 ",
           " ",
           " ",
       })},
  };
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.what);
    TallyStore store;
    fillDownloads(store, c.entries);
    EXPECT_EQ(downloadList(store), c.expected);
  }
}

// Equal counts fall back to slot order. X.ZIP, the empty name and Z.ZIP all have 2, and the empty
// name leads them because it sits in slot 1, although it is given third. In the other case the
// largest count stands in the last slot and must still come first.
TEST(DownloadSectionTest, RanksByCountThenByFirstDownload) {
  const DownloadCase cases[] = {
      {"ties keep slot order, the empty name's slot first",
       {{"X.ZIP", 2}, {"Y.ZIP", 5}, {"", 2}, {"Z.ZIP", 2}},
       lines({
           "        Y.ZIP:  5             :  2         X.ZIP:  2         Z.ZIP:  2 ",
           " ",
           " ",
       })},
      {"a count above 50 comes first",
       {{"OLD.ZIP", 3}, {"HOT.ZIP", 51}, {"MID.ZIP", 50}, {"BIG.ZIP", 1000}},
       lines({
           "      BIG.ZIP:%1000    HOT.ZIP: 51       MID.ZIP: 50       OLD.ZIP:  3 ",
           " ",
           " ",
       })},
  };
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.what);
    TallyStore store;
    fillDownloads(store, c.entries);
    EXPECT_EQ(downloadList(store), c.expected);
  }
}

TEST(DownloadSectionTest, ListsEveryNameOfALargeTable) {
  TallyStore store;
  std::vector<std::pair<std::string, float>> entries;
  // With equal counts the list keeps slot order, so F1 to F60 appear in the order they were added.
  for (int i = 1; i <= 60; ++i) entries.push_back({"F" + std::to_string(i), 1});
  fillDownloads(store, entries);
  const std::string list = downloadList(store);
  // Fifteen full lines of four, then two lines holding one blank.
  std::vector<std::string> rows;
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = list.find("\r\n", start);
    // This must stop the test: npos + 2 wraps round to 1, and the loop would start over without
    // end.
    ASSERT_NE(end, std::string::npos);
    rows.push_back(list.substr(start, end - start));
    start = end + 2;
  }
  // Also an ASSERT, as the lines below index up to rows[16]. The 17 rows are 60 / 4 = 15 full ones
  // and the two that end the list.
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows[0], "           F1:  1           F2:  1            F3:  1            F4:  1 ");
  // Row 14 comes after 14 * 4 = 56 names, so it begins with F57.
  EXPECT_EQ(rows[14], "          F57:  1          F58:  1           F59:  1           F60:  1 ");
  EXPECT_EQ(rows[15], " ");
  EXPECT_EQ(rows[16], " ");
}

TEST(DownloadSectionTest, NameTooLongForAnyColumnStartsItsLineAtColumnOne) {
  TallyStore store;
  const std::string longName(40000, 'X');
  // The higher count puts A.ZIP first, so the long name comes second, where its tab target is 30 -
  // 40000 = -39970. That means column 1, which the line has already passed.
  fillDownloads(store, {{"A.ZIP", 3}, {longName, 2}});
  const std::string report = render(writeDownloadSection, store);
  // The long entry's column lies far left of column 1: the line ends and
  // the entry starts the next one.
  EXPECT_NE(report.find("       A.ZIP:  3\r\n X" + std::string(39999, 'X') + ":  2 \r\n"),
            std::string::npos);
}

TEST(BaudRateSectionTest, EveryRateAtItsColumns) {
  TallyStore store;
  // The values run down the left column and then down the right one, all different, so two rates
  // changing places would show.
  store.events[kLocalLogons] = 1;
  store.events[kBaud300] = 2;
  store.events[kBaud1200] = 3;
  store.events[kBaud2400] = 4;
  store.events[kBaud9600] = 5;
  store.events[kBaudOver9600] = 6;
  const std::string expected = lines({
      "                 Report On Baud Rates Used",
      " ",
      "             Console:   1       2400 Baud:   4",
      "            300 Baud:   2       9600 Baud:   5",
      "           1200 Baud:   3       Over 9600:   6",
  });
  EXPECT_EQ(render(writeBaudRateSection, store), expected);
}

TEST(ExceptionSectionTest, EveryCounterAtItsColumns) {
  TallyStore store;
  // Pointers into the store's own counters, listed as the report reads: left to right, then down.
  // The loop below numbers them 1 to 12, so an expected value gives the counter's place in this
  // list, and the last three also test two digits.
  float* counters[] = {
      &store.events[kBaudRateDenials],
      &store.events[kDoorPasswordFailures],
      &store.events[kIncorrectPasswords],
      &store.events[kAccessDenials],
      &store.events[kImproperDoorReturns],
      &store.events[kSecondPasswordFailures],
      &store.events[kBbsListingAdds],
      &store.events[kDosDrops],
      &store.events[kPasswordChanges],
      &store.events[kAnsiSelections],
      &store.events[kNewUsers],
      &store.events[kQuestionnaires],
  };
  float value = 1;
  for (float* counter : counters) *counter = value++;
  const std::string expected = lines({
      "               Misc. Activity and Exception Report",
      " ",
      "Denied access due to baud rate:   1   Password failure door return:   2",
      "            Incorrect password:   3                  Denied Access:   4",
      "     Improper return from door:   5        Second password failure:   6",
      "     BBS name added to listing:   7                 DROPPED TO DOS:   8",
      "              Changed password:   9            ANSI color selected:  10",
      "                New User Added:  11         Questionnaire answered:  12",
  });
  EXPECT_EQ(render(writeExceptionSection, store), expected);
}

// Every event counter stands once in the sections, its count right after
// its own label: a counter the fixed lines leave out, or one placed with
// another's label, fails here.
TEST(FixedLinesTest, EveryEventCounterFollowsItsOwnLabel) {
  TallyStore store;
  // Counter 0 gets 101, counter 5 gets 106, and so on. The values differ, so a count can be traced
  // to its counter, and three digits fill the field, leaving no padding between label and number.
  for (int c = 0; c < kEventCounterCount; ++c) store.events[c] = static_cast<float>(101 + c);
  std::string report;
  for (SectionWriter write : {writeConferenceSection, writeBulletinSection, writeDoorSection,
                              writeDownloadSection, writeBaudRateSection, writeExceptionSection})
    report += render(write, store);
  for (const EventCounterFormat& row : kEventCounters) {
    SCOPED_TRACE(row.name);
    const std::size_t at = report.find(row.reportLabel);
    // Must end the test on failure, because the position is used below to cut the report.
    ASSERT_NE(at, std::string::npos);
    // Searching again from one character further on finds a second copy of the label. Without this
    // check, the count behind the first copy would say nothing about the other.
    EXPECT_EQ(report.find(row.reportLabel, at + 1), std::string::npos) << "label twice";
    // Through PIC_3 the count follows at once, as a plain number after its
    // sign's blank.
    std::string_view after = std::string_view(report).substr(at + row.reportLabel.size());
    // Only one blank is skipped, so a count standing further from its label fails the check.
    if (after.starts_with(' ')) after.remove_prefix(1);
    EXPECT_TRUE(after.starts_with(std::to_string(101 + row.counter))) << after.substr(0, 8);
  }
}

}  // namespace
}  // namespace talwik
