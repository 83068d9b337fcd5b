/*
 * Checks the report byte for byte, and checks the quick ways of writing the roster against the
 * plain one. A test fills a TallyStore or a UserTable by hand, sends it through a ReportSink into
 * a byte sink held in memory, and compares the collected string. The sink has to be flushed before
 * its bytes are read. The fixture tests cover the whole report and its console lines against text
 * written out here. The RosterRenderingTest cases take appendPicture and writeRosterRowItemByItem
 * as the reference and ask the fast cells, rows, pieces and threads for the same bytes, down to a
 * write that fails midway.
 */
#include "report/report_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/run_error.h"
#include "display/screen.h"
#include "format/number_picture.h"
#include "report/activity_sections.h"
#include "report/output_values.h"

namespace talwik {
namespace {

// Ends every row with CR LF, the last one too, so the results of several calls can be joined with
// + into a longer expected text.
std::string lines(std::initializer_list<std::string_view> rows) {
  std::string out;
  for (std::string_view row : rows) {
    out += row;
    out += "\r\n";
  }
  return out;
}

// The numbers stand in the order of the roster's columns, so an initializer reads like the row it
// should produce.
struct UserRow {
  const char* name;
  float calls, hours, messages, uploads, downloads, bulletins, doors, index;
};

// Sets the count from the table's size instead of adding to it, so a further call on the same
// store would still leave a count that covers the users of both.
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
  // Slot 0 holds no user but is part of the size: three users give a size of 4 and a count of 3.
  // The roster stops at the smaller of userCount and size() - 1, so a count left at 0 would write
  // no rows.
  store.userCount = static_cast<float>(table.size() - 1);
}

// A console on a virtual screen, standing where the driver leaves it: the
// line below the three end-of-scan lines, in red.
class ReportWriterTest : public testing::Test {
 protected:
  // The cursor starts in row 17, so the six section lines take rows 17 to 22 and the cursor ends
  // in row 23, which AnnouncesEachSectionOnTheConsole relies on.
  ReportWriterTest() : keyboard_(noInput_), console_(screen_, keyboard_, display_) {
    console_.moveCursor(17, 1);
    console_.setColour(4, 0);
  }

  // Uses the default settings. The few users of these tests stay below kSeveralThreadsFrom, so the
  // roster goes through writeRosterInPieces on the calling thread.
  std::string write(const TallyStore& store) {
    MemorySink bytes;
    {
      ReportSink report(bytes);
      writeReport(store, report, console_, clock_);
      report.flush();
    }
    return bytes.bytes();
  }

  // Runs one section writer alone on a fresh sink. The expected reports take their section texts
  // from here, so those tests check where a section stands in the report and not what it says.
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

  // The console is built from the screen, the keyboard and the display, and the keyboard from the
  // stream, so all four are declared before it: members are constructed in the order of their
  // declaration.
  Screen screen_;
  std::istringstream noInput_;
  LineInput keyboard_;
  NullDisplay display_;
  Console console_;
  // Appears in the summary as 14:05:09 on 03-07-2024 when the store has no logEndText.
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
  // Deliberately not the sum of the users' calls, which is 5: the summary prints the stored totals
  // and does not add up the table. Four digits also show the thousands comma.
  store.callsProcessed = 1234;
  store.totalHours = 12.5f;
  store.logStartText = "12/01/94 at 08:00:13";
  store.logEndText = "12/02/94 at 07:59";
  store.lowestCallNumber = 1021;
  store.highestCallNumber = 1034;
  // Some activity for the sections to report. The expected section texts are rendered from this
  // same store, so other values here would not change the outcome.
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
  // An empty store is enough, as writeReport announces a section whether or not it has anything to
  // list.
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
  // The colour is checked too: 4 was set in the fixture before the report, and announcing a
  // section must leave it as it is.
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
  // The lowest call number of a fresh store needs nine places, 9,999,999, where the picture has
  // seven, so it is printed in full behind a percent sign. The highest, -1, fits and is padded.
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
  // Without this check a report shorter than the tail would make the unsigned subtraction below
  // wrap around, and substr would throw instead of the test failing plainly.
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
  // In the second user's row %1000 fills columns 22 to 26 and leaves the position at 27, past the
  // hours' column 26, so the hours start a new line. There %1000.00 ends in column 33, short of
  // column 37, and the messages stay on that line. Heading and separator enclose the rows, so an
  // extra row would fail the search.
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

// The roster's fast path against appendPicture, for the values on either
// side of every place where a picture's rounding turns (each hundredth and
// each half hundredth up to 1000 for the hours, each half for the counts)
// and for the values the fast path must leave to the general one.
TEST(RosterRenderingTest, OrdinaryRenderingIsThePictureRendering) {
  // PIC_2 is in no roster cell, but renderOrdinaryNumber accepts it, so it is held to the same
  // rule.
  const NumberPicture* pictures[] = {&PIC_3, &PIC_2, &PIC_HOURS};
  std::vector<float> values = {0.0f,
                               -0.0f,
                               1e-45f,
                               1e-38f,
                               0.004999f,
                               0.005f,
                               2.675f,
                               12.345f,
                               999.99f,
                               999.995f,
                               999.5f,
                               99.5f,
                               1000.0f,
                               -0.25f,
                               -1.0f,
                               1e30f,
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  // Steps of 0.005 from 0 to 1000: even k are whole hundredths, odd k the half hundredths where
  // rounding turns.
  for (int k = 0; k <= 200000; ++k) {
    const float edge = static_cast<float>(k / 200.0);
    // Two floats on either side of each edge, since the edge itself is often not exact. For k =
    // 535 the float nearest 2.675 lies just below it, and value * 100 + 0.5 is about 267.999995,
    // which truncates to 2.67; the next float up gives 2.68.
    float below = edge, above = edge;
    for (int step = 0; step < 2; ++step) {
      // The second arguments only give the direction. They lie outside the range 0 to 1000, so a
      // step never stands still, and the steps below 0 add tiny negative values that the fast path
      // has to refuse.
      below = std::nextafter(below, -1.0f);
      above = std::nextafter(above, 2000.0f);
      values.push_back(below);
      values.push_back(above);
    }
    values.push_back(edge);
  }
  for (const NumberPicture* picture : pictures) {
    ASSERT_TRUE(fitsOrdinaryPicture(*picture));
    int rendered = 0;
    for (float value : values) {
      std::string general;
      appendPicture(general, *picture, value);
      // Every value from 0 up that fits the picture takes the fast path.
      const bool fits = value >= 0 && general.size() == picture->text.size() &&
                        general.find('%') == std::string::npos;
      std::string fast;
      // Checks the refusals as well as the acceptances: a value that does not fit must return
      // false. The message is in hexfloat because neighbouring floats can look alike in decimal.
      ASSERT_EQ(renderOrdinaryNumber(*picture, value, fast), fits)
          << picture->text << " " << std::hexfloat << value;
      if (!fits) continue;
      ++rendered;
      ASSERT_EQ(fast, general) << picture->text << " " << std::hexfloat << value;
    }
    // Guards against a run that compares next to nothing. A picture of two places without a point
    // still takes the values below 99.5, close to 99,500 of them.
    EXPECT_GT(rendered, 50000) << picture->text;
  }
  // Both group thousands with commas, which the fast path does not do.
  EXPECT_FALSE(fitsOrdinaryPicture(PIC_COUNT));
  EXPECT_FALSE(fitsOrdinaryPicture(PIC_CALLNO));
}

TEST(RosterRenderingTest, FastRowIsTheRowWrittenItemByItem) {
  // The name put in the table is this one; the name inside `row` stays empty and is not read.
  struct Case {
    std::string name;
    UserRow row;
    // writeRosterRow passes the sink's column on, and a name has 22 minus that column places
    // before the calls: 21 from column 1, but 17 from column 5.
    int startColumn;
  };
  // A single cell that does not fit sends the whole row item by item. In "halves" the first three
  // cells render, then 999.5 rounds to 1000 and renderOrdinaryRow returns 0; those cells were only
  // in a local buffer, so nothing reaches the sink twice.
  const Case cases[] = {
      {"", {"", 0, 0, 0, 0, 0, 0, 0, 0}, 1},
      {"ordinary", {"", 12, 3.25f, 999, 0, 5, 77, 100, 7}, 1},
      {"21 wide", {"", 1, 999.99f, 1, 1, 1, 1, 1, 1}, 1},
      {"22 wide", {"", 1, 0.25f, 0, 1, 0, 0, 0, 7}, 1},
      {"after a start mid-line", {"", 1, 0.25f, 0, 1, 0, 0, 0, 7}, 5},
      {"a count of 1000", {"", 1000, 1, 1, 1, 1, 1, 1, 1}, 1},
      {"hours of 1000", {"", 1, 999.995f, 1, 1, 1, 1, 1, 1}, 1},
      {"halves", {"", 0.5f, 0.005f, 2.5f, 999.5f, 0.49999997f, 1.5f, 2.675f, 3}, 1},
      {"a negative sum", {"", 1, -0.25f, 0, 0, 0, 0, 0, 0}, 1},
      {"negative zero", {"", 1, -0.0f, -0.0f, 0, 0, 0, 0, 0}, 1},
      {"not a number", {"", 1, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 0, 0}, 1},
      {std::string("bell\x07name"), {"", 1, 1, 1, 1, 1, 1, 1, 1}, 1},
      {std::string("cr\rin a name that is long"), {"", 1, 1, 1, 1, 1, 1, 1, 1}, 1},
      {std::string("\x80\xC9\xFF high bytes"), {"", 1, 1, 1, 1, 1, 1, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    UserTable table;
    const int slot = table.addUser(c.name);
    const UserRow& r = c.row;
    table.calls[slot] = r.calls;
    table.hours[slot] = r.hours;
    table.messages[slot] = r.messages;
    table.uploads[slot] = r.uploads;
    table.downloads[slot] = r.downloads;
    table.bulletins[slot] = r.bulletins;
    table.doors[slot] = r.doors;
    table.index[slot] = r.index;
    auto bytes = [&](void (*write)(const UserTable&, int, TextSink&)) {
      MemorySink out;
      ReportSink sink(out);
      sink.tab(c.startColumn);
      write(table, slot, sink);
      sink.text("|");  // the column the row leaves behind
      // A fast row reaches the sink as one text with CR LF inside, and the sink must still know
      // that it is back at column 1; after the bar it stands at 2.
      EXPECT_EQ(sink.column(), 2);
      sink.flush();
      return out.bytes();
    };
    EXPECT_EQ(bytes(writeRosterRow), bytes(writeRosterRowItemByItem));
  }
}

// A roster of several pieces' worth of ordinary rows with rows that must
// go item by item among them (a name of 21 and of 22 characters, a tab in a
// name, a count of 1000), at the start of a piece, just after one and at
// the very end.
TallyStore mixedRoster() {
  // Makes 3009 users: 3000 callers, 4 names with a tab, 3 of 21 characters, and one user at each
  // end. The thread limits in RosterInPiecesIsEveryRowWrittenItemByItem are chosen around that
  // number, so they must change with it.
  TallyStore store;
  UserTable& table = store.userTable;
  const auto add = [&](const std::string& name, float calls, float index) {
    const int slot = table.addUser(name);
    table.calls[slot] = calls;
    // Eighths are exact in a float and often end in half a hundredth, so rounding half up is
    // exercised: slot 1 has 0.125 hours, printed as 0.13.
    table.hours[slot] = static_cast<float>(slot % 1000) / 8;
    table.messages[slot] = static_cast<float>(slot % 7);
    table.index[slot] = index;
    addTo(store.userCount, 1);
  };
  // Slot 1 with index 7 makes this the very first row of the roster, and it is one that cannot go
  // the fast way.
  add("TWENTY-TWO CHARACTERS!", 1, 7);
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "CALLER " + std::to_string(i);
    if (i % 977 == 5) add(name + "\tTAB", 2, 3);
    if (i % 1000 == 818) add("TWENTY-ONE CHARACTERS", 1000, static_cast<float>(i % 8));
    // 5 and 8 share no factor, so eight callers in a row get eight different indices and each
    // index has rows all along the table.
    add(name, static_cast<float>(i % 40), static_cast<float>(i * 5 % 8));
  }
  // The last slot with the lowest index, so the roster ends with a row written item by item.
  add(std::string(40, 'L'), 1, 0);
  return store;
}

// The roster as `settings` writes it, with a text after it to show the
// column it leaves.
std::string rosterBytes(const TallyStore& store, const ReportSettings& settings) {
  // The new sink stands at column 1, which writeRoster requires for the pieces; from any other
  // column it would write item by item and the settings would go untested.
  MemorySink out;
  ReportSink sink(out);
  writeRoster(store, sink, settings);
  sink.text("|");
  EXPECT_EQ(sink.column(), 2);
  sink.flush();
  return out.bytes();
}

ReportSettings rosterSettings(int threads, int severalThreadsFrom, int slotsPerPiece) {
  ReportSettings settings;
  settings.threads = threads;
  settings.severalThreadsFrom = severalThreadsFrom;
  settings.slotsPerPiece = slotsPerPiece;
  return settings;
}

TEST(RosterRenderingTest, RosterInPiecesIsEveryRowWrittenItemByItem) {
  const TallyStore store = mixedRoster();
  ReportSettings plain;
  plain.plain = true;
  std::string itemByItem;
  {
    MemorySink out;
    ReportSink sink(out);
    forEachRosterSlot(store,
                      [&](int slot) { writeRosterRowItemByItem(store.userTable, slot, sink); });
    sink.text("|");
    sink.flush();
    itemByItem = out.bytes();
  }
  // An ordinary row is 79 bytes, so the roster comes to well over 196,608 bytes, and the 70,000
  // bytes of room in FailedWriteEndsTheRosterWithItsError run out in the middle of it.
  EXPECT_GT(itemByItem.size(), 3u << 16);
  EXPECT_EQ(rosterBytes(store, plain), itemByItem);

  struct Case {
    const char* what;
    ReportSettings settings;
  };
  // With 3009 users a limit of 3010 keeps to one thread and 3009 just allows several. Pieces of
  // one slot make 8 * 3009 = 24,072 pieces, most of them empty, which must still pass in order; 1
  // << 20 slots make only 8 pieces, fewer than the 16 that 8 threads may have in flight.
  const Case cases[] = {
      {"the default", ReportSettings{}},
      {"one thread, pieces of one slot", rosterSettings(1, 1, 1)},
      {"one thread, one piece an index", rosterSettings(1, 1, 1 << 20)},
      {"too few users for threads", rosterSettings(4, 3010, 7)},
      {"2 threads, pieces of one slot", rosterSettings(2, 1, 1)},
      {"3 threads, pieces of 7 slots", rosterSettings(3, 1, 7)},
      {"8 threads, pieces of 1000 slots", rosterSettings(8, 3009, 1000)},
      {"8 threads, one piece an index", rosterSettings(8, 1, 1 << 20)},
      {"the threads chosen, default pieces", rosterSettings(0, 1, ReportSettings::kSlotsPerPiece)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rosterBytes(store, c.settings), itemByItem) << c.what;
  }
}

// A roster of no users writes nothing, whichever way.
TEST(RosterRenderingTest, EmptyRosterWritesNothing) {
  const TallyStore store;
  // A limit of 0 sends even an empty roster to the threads, where the first call for a piece
  // already finds none and stops the pipeline.
  for (const ReportSettings& settings : {rosterSettings(1, 1, 7), rosterSettings(3, 0, 7)}) {
    EXPECT_EQ(rosterBytes(store, settings), "|");
  }
}

// A sink whose disk fills after `room` bytes: the write that does not fit
// fails, and every later one is ignored.
class FillingSink final : public ByteSink {
 public:
  explicit FillingSink(std::size_t room) : room_(room) {}
  void write(std::string_view bytes) override {
    // Otherwise a shorter write after the failed one could still fit and leave a gap, and the
    // bytes would no longer be the start of the roster.
    if (failed_) return;
    if (bytes.size() > room_) {
      failed_ = true;
      throw RunError(kDiskFull);
    }
    room_ -= bytes.size();
    bytes_.append(bytes);
  }
  void close() override {}
  void abandon() override {}
  const std::string& bytes() const { return bytes_; }

 private:
  std::size_t room_;
  bool failed_ = false;
  std::string bytes_;
};

// A write that fails on the way ends the roster with its run error, on
// threads as on one: what reached the disk is the start of the roster.
TEST(RosterRenderingTest, FailedWriteEndsTheRosterWithItsError) {
  const TallyStore store = mixedRoster();
  ReportSettings plain;
  plain.plain = true;
  const std::string whole = rosterBytes(store, plain);
  for (const ReportSettings& settings :
       {rosterSettings(1, 1, 50), rosterSettings(3, 1, 50), rosterSettings(8, 1, 1)}) {
    // No room at all, room for part of the roster, and room for half of it.
    for (const std::size_t room : {std::size_t{0}, std::size_t{70000}, whole.size() / 2}) {
      FillingSink out(room);
      ReportSink sink(out);
      try {
        writeRoster(store, sink, settings);
        // Inside the try because bytes may still wait in the sink when writeRoster returns, and
        // the error then comes only with the flush.
        sink.flush();
        ADD_FAILURE() << "no error with room for " << room << " bytes";
      } catch (const RunError& error) {
        EXPECT_EQ(error.number(), kDiskFull);
      }
      // Often less than the room, as a write that does not fit is refused whole.
      EXPECT_LE(out.bytes().size(), room);
      EXPECT_EQ(out.bytes(), whole.substr(0, out.bytes().size())) << room;
    }
  }
}

}  // namespace
}  // namespace talwik
