#include "analysis/download_table.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/line_recognizer.h"
#include "loginput/log_record.h"

namespace talwik {
namespace {

struct NameCase {
  std::string record;
  std::string name;
  std::string problem;  // "" for none
};

// The name as downloadNameOf cuts it, and as the recognizer gives it for a
// record with its problem.
TEST(DownloadNameTest, NameStandsBetweenTheFirstTenAndTheLastTwelveCharacters) {
  const NameCase cases[] = {
      {"Downloaded C:\\FILES\\UTIL\\PKZ204G.EXE via ZMODEM.", "PKZ204G.EXE", ""},
      {"Downloaded PKZ204G.EXE via ZMODEM.", "PKZ204G.EXE", ""},
      // Where "Downloaded" stands plays no part.
      {"  File was Downloaded DOOM.ZIP via ZMODEM.", "DOOM.ZIP", ""},
      {"Downloaded FOO BAR.ZIP via ZMODEM.", "BAR.ZIP", ""},
      {"Downloaded MY FILES\\X.ZIP via ZMODEM.", "X.ZIP", ""},
      {"Downloaded C:\\MY DIR\\A B.ZIP via ZMODEM.", "B.ZIP", ""},
      {"Downloaded C:\\FILES\\ via ZMODEM.", "", ""},
      // A blank at position n - 12.
      {"Downloaded FOO.ZIP  via ZMODEM.", "", ""},
      // Exactly 22 characters: nothing between the two ends.
      {"Downloaded via ZMODEM.", "", ""},
      {"Downloaded via ZMODEM", "", "download record of 21 characters, too short for a file name"},
      {"Downloaded", "", "download record of 10 characters, too short for a file name"},
      // A backslash or blank among the first 10 characters is dropped with
      // them.
      {"DL C:\\FILEXY.ZIP via ZMODEM.", "XY.ZIP", ""},
      {"DownloadedABCDEFGHIJKLMNOPQRSTUVWXYZ0123.ZIP via ZMODEM.",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123.ZIP", ""},
      {"Downloaded C:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0123.ZIP via ZMODEM.",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123.ZIP", ""},
      {"Downloaded ABCDEFGHIJKLMNOPQRST via ZMODEM.", "ABCDEFGHIJKLMNOPQRST", ""},
      // Names of 15, 16 and 17 characters after the last backslash.
      {"Downloaded C:\\ABCDEFGHIJK.ZIP via ZMODEM.", "ABCDEFGHIJK.ZIP", ""},
      {"Downloaded C:\\ABCDEFGHIJKL.ZIP via ZMODEM.", "ABCDEFGHIJKL.ZIP", ""},
      {"Downloaded C:\\ABCDEFGHIJKLM.ZIP via ZMODEM.", "ABCDEFGHIJKLM.ZIP", ""},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(downloadNameOf(c.record), c.name) << c.record;
    const std::string padded = c.record + std::string(PaddedRecordView::kSlack, 'x');
    RecordMeaning meaning;
    recognizeRecord(PaddedRecordView::of(padded, c.record.size()),
                    RecognizerState{false, false, true}, meaning);
    if (c.record.find("Downloaded") == std::string::npos) continue;
    EXPECT_EQ(meaning.downloadName, c.name) << c.record;
    EXPECT_EQ(meaning.problems, c.problem) << c.record;
  }
}

void download(TallyStore& store, const std::string& name) {
  const std::string record = "Downloaded " + name + " via ZMODEM.";
  countDownloadName(store.downloadTable, downloadNameOf(record));
}

TEST(CountDownloadNameTest, NamesTakeSlotsInTheOrderOfTheirFirstDownload) {
  TallyStore store;
  download(store, "DOOM.ZIP");
  download(store, "doom.zip");
  download(store, "C:\\FILES\\");  // empty name
  download(store, "PKZ204G.EXE");
  download(store, "DOOM.ZIP");
  download(store, "");

  const DownloadTable& table = store.downloadTable;
  ASSERT_EQ(table.fileName.size(), 5u);
  EXPECT_EQ(table.fileName[1], "");
  EXPECT_EQ(table.count[1], 2);
  EXPECT_EQ(table.fileName[2], "DOOM.ZIP");
  EXPECT_EQ(table.count[2], 2);
  EXPECT_EQ(table.fileName[3], "doom.zip");
  EXPECT_EQ(table.count[3], 1);
  EXPECT_EQ(table.fileName[4], "PKZ204G.EXE");
  EXPECT_EQ(table.count[4], 1);
  EXPECT_EQ(table.lastSlot, 4);
}

// A file first downloaded after 49 other names still gets its slot.
TEST(CountDownloadNameTest, EveryDistinctNameIsKept) {
  TallyStore store;
  for (int i = 1; i <= 60; ++i) download(store, "FILE" + std::to_string(i) + ".ZIP");
  download(store, "FILE60.ZIP");
  download(store, "FILE1.ZIP");
  // Long names alike in their first and last 8 characters.
  download(store, "ARCHIVE_A_SET.ZIP");
  download(store, "ARCHIVE_B_SET.ZIP");
  download(store, "ARCHIVE_A_SET.ZIP");
  const DownloadTable& table = store.downloadTable;
  ASSERT_EQ(table.fileName.size(), 64u);
  EXPECT_EQ(table.lastSlot, 63);
  EXPECT_EQ(table.fileName[61], "FILE60.ZIP");
  EXPECT_EQ(table.count[61], 2);
  EXPECT_EQ(table.count[2], 2);
  EXPECT_EQ(table.count[1], 0);
  EXPECT_EQ(table.fileName[62], "ARCHIVE_A_SET.ZIP");
  EXPECT_EQ(table.count[62], 2);
  EXPECT_EQ(table.fileName[63], "ARCHIVE_B_SET.ZIP");
  EXPECT_EQ(table.count[63], 1);
}

}  // namespace
}  // namespace talwik
