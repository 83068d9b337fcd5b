/*
 * Checks the CSV roster by filling a tally store by hand, writing it to memory and comparing exact
 * bytes, so a changed column, number format or line end fails. Field quoting is also tested
 * directly through appendCsvField.
 */
#include "report/csv_report.h"

#include <gtest/gtest.h>

#include <string>

namespace talwik {
namespace {

// Slot 0 holds no user, so the first user added gets slot 1 and the count is the table's size less
// one.
void addUser(TallyStore& store, const std::string& name, float calls, float hours, float index) {
  UserTable& table = store.userTable;
  const int slot = table.addUser(name);
  table.calls[slot] = calls;
  table.hours[slot] = hours;
  table.index[slot] = index;
  store.userCount = static_cast<float>(table.size() - 1);
}

std::string writeCsv(const TallyStore& store) {
  MemorySink sink;
  writeCsvReport(store, ScanFacts("callers.log", 0, 0), sink);
  return sink.bytes();
}

TEST(CsvReportTest, OneRowPerUserInRosterOrderWithEveryFigure) {
  TallyStore store;
  addUser(store, "ANN", 1, 0.25f, 0);
  addUser(store, "BOB", 100000, -4.5166669f, 7);  // a logon time past midnight's end
  // Slot 2 is BOB, the second user added; his index of 7 puts him ahead of ANN's 0 in the output.
  store.userTable.messages[2] = 3;
  store.userTable.uploads[2] = 4;
  store.userTable.downloads[2] = 5;
  store.userTable.bulletins[2] = 6;
  store.userTable.doors[2] = 16777216;
  EXPECT_EQ(writeCsv(store),
            "name,calls,hours,messages,uploads,downloads,bulletins,doors,index\r\n"
            "BOB,100000,-4.516667,3,4,5,6,16777216,7\r\n"
            "ANN,1,0.25,0,0,0,0,0,0\r\n");
  EXPECT_EQ(writeCsv(TallyStore{}), std::string(kCsvHeader) + "\r\n");
}

// The names left out follow the users, only when names were given.
TEST(CsvReportTest, NamesLeftOutFollowTheUsers) {
  TallyStore store;
  addUser(store, "ANN", 1, 0.25f, 0);
  store.excludedNames.add("SYSOP");
  store.excludedNames.add("DOE, JOHN");
  // Position 0 is the first name added, so SYSOP shows 1 call and the other name 0.
  store.excludedNames.countCall(0);
  EXPECT_EQ(writeCsv(store),
            "name,calls,hours,messages,uploads,downloads,bulletins,doors,index\r\n"
            "ANN,1,0.25,0,0,0,0,0,0\r\n"
            "SYSOP,1,,,,,,,excluded\r\n"
            "\"DOE, JOHN\",0,,,,,,,excluded\r\n");
}

TEST(CsvReportTest, FieldsAreQuotedAsTheyNeedAndNamesAreUtf8) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"JOHN DOE", "JOHN DOE"},
      {"", ""},
      {"DOE, JOHN", "\"DOE, JOHN\""},
      {"\"Q\" BALL", "\"\"\"Q\"\" BALL\""},
      {" PADDED ", "\" PADDED \""},
      {"=1+2", "=1+2"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendCsvField(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
  TallyStore store;
  // Byte 0x82 becomes a two-byte accented letter and 0x01 a three-byte smiley; neither makes the
  // field quoted.
  addUser(store, "REN\x82 \x01", 1, 1, 0);
  EXPECT_NE(writeCsv(store).find("\r\nREN\xc3\xa9 \xe2\x98\xba,1,1,"), std::string::npos);
}

}  // namespace
}  // namespace talwik
