#include "report/bulletin_writer.h"

// GCC 12 at -O1 (the sanitizer build) warns of maybe-uninitialized members
// of std::function inside libstdc++'s own <regex> automaton; not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace talwik {
namespace {

std::string writeBytes(const TallyStore& store, const BulletinFacts& facts, BulletinStyle style) {
  MemorySink sink;
  writeBulletin(store, facts, style, sink);
  return sink.bytes();
}

BulletinFacts someFacts() {
  BulletinFacts facts;
  facts.boardName = "The Night Owl BBS";
  facts.periodEnd = "12/02/94 23:59:02";
  facts.madeBy = "talwik 3.1.0";
  facts.madeAt = "09:01:57 on 12-25-2026";
  return facts;
}

struct UserRow {
  std::string name;
  float calls, hours, uploads, downloads;
};

void addUsers(TallyStore& store, const std::vector<UserRow>& rows) {
  UserTable& table = store.userTable;
  for (const UserRow& row : rows) {
    const int slot = table.addUser(row.name);
    table.calls[slot] = row.calls;
    table.hours[slot] = row.hours;
    table.uploads[slot] = row.uploads;
    table.downloads[slot] = row.downloads;
    store.callsProcessed += row.calls;
    store.totalHours += row.hours;
  }
  store.userCount = static_cast<float>(table.size() - 1);
}

void addDownload(TallyStore& store, const std::string& name, float count) {
  store.downloadTable.fileName.push_back(name);
  store.downloadTable.count.push_back(count);
  store.downloadTable.lastSlot = static_cast<float>(store.downloadTable.fileName.size() - 1);
}

// The lines of a bulletin, without their CR LF. Fails the test at a line
// feed without its carriage return or a carriage return without its line
// feed, or when the bulletin does not end with a line end.
std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\r') {
      EXPECT_TRUE(at + 1 < bytes.size() && bytes[at + 1] == '\n') << "a CR alone at " << at;
    } else if (bytes[at] == '\n') {
      EXPECT_TRUE(at > 0 && bytes[at - 1] == '\r') << "an LF alone at " << at;
      lines.push_back(bytes.substr(start, at - 1 - start));
      start = at + 1;
    }
  }
  EXPECT_EQ(start, bytes.size()) << "the bulletin does not end with CR LF";
  return lines;
}

// An ANSI line as the caller sees it: its colour settings taken out. Fails
// the test at any other escape sequence or control byte.
std::string visibleText(const std::string& line) {
  static const std::regex kColourSetting("\x1b\\[[0-9;]*m");
  const std::string text = std::regex_replace(line, kColourSetting, "");
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "control byte " << int{byte} << " in: " << text;
  }
  return text;
}

// The plain lines of `store`, checked for 7-bit ASCII.
std::vector<std::string> plainLines(const TallyStore& store, const BulletinFacts& facts) {
  const std::string bytes = writeBytes(store, facts, BulletinStyle::kPlain);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) || c == '\r' || c == '\n') << int{byte};
  }
  return linesOf(bytes);
}

std::string centred(const std::string& text) {
  return std::string((kBulletinWidth - text.size()) / 2, ' ') + text;
}

// The first line that begins with `prefix` after line `from`, or -1.
int findLine(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return -1;
}

// Every bulletin, of whatever store: lines of at most 79 columns ending in
// CR LF, colour settings the only escapes, screens of 23 lines that each
// open with the board's name and the period, the program's line last, and
// the plain bulletin the same lines as the ANSI one.
TEST(BulletinWriterTest, EveryLineFitsAndEveryScreenStandsAlone) {
  struct Case {
    const char* what;
    TallyStore store;
    BulletinFacts facts;
  };
  std::vector<Case> cases;
  {
    Case c{"a small board", {}, someFacts()};
    c.store.logStartText = "12/01/94 at 08:00:13";
    addUsers(c.store, {{"JOHN DOE", 3, 1.82f, 0, 3}, {"MARY SMITH", 3, 1.65f, 2, 1}});
    addDownload(c.store, "DOOM.ZIP", 4);
    c.store.callsByHour[8] = 2;
    c.store.callsByHour[9] = 4;
    cases.push_back(std::move(c));
  }
  cases.push_back({"nothing counted", {}, someFacts()});
  {
    Case c{
        "names and numbers wider than their columns, lists over several screens", {}, someFacts()};
    c.facts.topRows = 40;
    c.facts.boardName = std::string(120, 'B');
    c.store.logStartText = "\x1b[2J" + std::string(90, 'S');
    for (int i = 0; i < 60; ++i) {
      const std::string name = i % 3 == 0   ? std::string(200, static_cast<char>('A' + i % 26))
                               : i % 3 == 1 ? "\x1b]0;owned\x07\x1b[31m" + std::to_string(i)
                                            : "\x01\x02\x7f\t" + std::to_string(i);
      addUsers(c.store, {{name, 16777216.0f - static_cast<float>(i), 123456789.0f, 1e7f, 3e7f}});
      addDownload(c.store, std::string(40, 'F') + std::to_string(i), 1e6f + static_cast<float>(i));
    }
    c.store.callsByHour[3] = 16777216.0f;
    c.store.callsByHour[4] = 1;
    c.store.callsAtOtherHours = 5;
    cases.push_back(std::move(c));
  }
  {
    Case c{"no top lists", {}, someFacts()};
    c.facts.topRows = 0;
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> ansi =
        linesOf(writeBytes(c.store, c.facts, BulletinStyle::kAnsi));
    const std::vector<std::string> plain = plainLines(c.store, c.facts);
    ASSERT_EQ(ansi.size(), plain.size());
    const std::string boardLine = c.facts.boardName.substr(0, kBulletinWidth);
    for (std::size_t i = 0; i < ansi.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + plain[i]);
      const std::string shown = visibleText(ansi[i]);
      EXPECT_LE(shown.size(), static_cast<std::size_t>(kBulletinWidth));
      ASSERT_EQ(shown.size(), plain[i].size());
      for (std::size_t k = 0; k < shown.size(); ++k) {
        if (static_cast<unsigned char>(shown[k]) < 0x80) {
          EXPECT_EQ(shown[k], plain[i][k]);
        }
      }
      if (i % kScreenLines == 0) {
        EXPECT_EQ(plain[i], centred(boardLine));
      } else if (i % kScreenLines == 1) {
        EXPECT_TRUE(plain[i].ends_with("hrough 12/02/94 23:59:02")) << plain[i];
      }
    }
    // Full screens, and the last one ends with the program's line.
    EXPECT_GT(ansi.size(), static_cast<std::size_t>(kScreenLines) * (c.facts.topRows > 0 ? 3 : 0));
    EXPECT_LE(ansi.size() % kScreenLines, static_cast<std::size_t>(kScreenLines));
    EXPECT_EQ(plain.back(), "Made by talwik 3.1.0 at 09:01:57 on 12-25-2026");
    // The caller's terminal is left in its own colours.
    EXPECT_TRUE(ansi.back().ends_with("\x1b[0m"));
  }
}

TEST(BulletinWriterTest, TopListsRankTheLargestFirstAndEqualValuesInRosterOrder) {
  TallyStore store;
  addUsers(store, {{"ANN", 2, 0.5f, 0, 1},
                   {"BEN", 5, 0.25f, 3, 0},
                   {"CY", 2, 4.0f, 0, 0},
                   {"DOT", 1, 0, 0, 1}});
  store.userTable.index[4] = 7;  // the roster lists DOT first
  addDownload(store, "B.ZIP", 2);
  addDownload(store, "A.ZIP", 3);
  addDownload(store, "C.ZIP", 2);
  BulletinFacts facts = someFacts();
  facts.topRows = 3;
  const std::vector<std::string> lines = plainLines(store, facts);

  const int callers = findLine(lines, centred("Top 3 Callers"));
  ASSERT_GE(callers, 0);
  EXPECT_EQ(lines[callers + 1],
            "   Caller                        Calls      Caller                        Hours");
  EXPECT_EQ(lines[callers + 2],
            "1. BEN                               5   1. CY                             4.00");
  EXPECT_EQ(lines[callers + 3],
            "2. ANN                               2   2. ANN                            0.50");
  EXPECT_EQ(lines[callers + 4],
            "3. CY                                2   3. BEN                            0.25");
  EXPECT_EQ(lines[callers + 5], "");

  const int transfers = findLine(lines, centred("Top 3 Uploaders and Downloaders"));
  ASSERT_GE(transfers, 0);
  EXPECT_EQ(lines[transfers + 2],
            "1. BEN                               3   1. DOT                               1");
  EXPECT_EQ(lines[transfers + 3],
            "                                         2. ANN                               1");

  const int files = findLine(lines, centred("Top 3 Downloads"));
  ASSERT_GE(files, 0);
  EXPECT_EQ(lines[files + 1], "   File         Downloads");
  EXPECT_EQ(lines[files + 2].substr(0, 28), "1. A.ZIP                3  #");
  EXPECT_EQ(lines[files + 3].substr(0, 28), "2. B.ZIP                2  #");
  EXPECT_EQ(lines[files + 4].substr(0, 28), "3. C.ZIP                2  #");
  // The longest bar fills the line; the others are as long as their share.
  EXPECT_EQ(lines[files + 2].size(), static_cast<std::size_t>(kBulletinWidth));
  EXPECT_EQ(lines[files + 3].size(), 27u + 35u);
}

TEST(BulletinWriterTest, ListsWithNothingToShowSaySo) {
  TallyStore store;
  addUsers(store, {{"ANN", 1, 0, 0, 0}});
  const std::vector<std::string> lines = plainLines(store, someFacts());
  const int transfers = findLine(lines, centred("Top 10 Uploaders and Downloaders"));
  ASSERT_GE(transfers, 0);
  EXPECT_EQ(lines[transfers + 2], "    No upload yet                            No download yet");
  const int callers = findLine(lines, centred("Top 10 Callers"));
  EXPECT_EQ(lines[callers + 2], " 1. ANN                              1       No logon time yet");
  const int files = findLine(lines, centred("Top 10 Downloads"));
  EXPECT_EQ(lines[files + 2], "    No file was downloaded");
}

// A list longer than a screen goes on, under the same header, on the next.
TEST(BulletinWriterTest, LongListsGoOnOnScreensOfTheirOwn) {
  TallyStore store;
  std::vector<UserRow> rows;
  for (int i = 0; i < 30; ++i) rows.push_back({"USER " + std::to_string(i), 100.0f - i, 1, 0, 0});
  addUsers(store, rows);
  BulletinFacts facts = someFacts();
  facts.topRows = 25;
  const std::vector<std::string> lines = plainLines(store, facts);
  ASSERT_EQ(lines[3], centred("Top 25 Callers"));
  EXPECT_EQ(lines[5].substr(0, 12), " 1. USER 0  ");
  EXPECT_EQ(lines[22].substr(0, 12), "18. USER 17 ");
  ASSERT_EQ(lines[kScreenLines + 3], centred("Top 25 Callers (continued)"));
  EXPECT_EQ(lines[kScreenLines], lines[0]);
  EXPECT_EQ(lines[kScreenLines + 1], lines[1]);
  EXPECT_EQ(lines[kScreenLines + 4], lines[4]);
  EXPECT_EQ(lines[kScreenLines + 5].substr(0, 12), "19. USER 18 ");
  EXPECT_EQ(lines[kScreenLines + 11].substr(0, 12), "25. USER 24 ");
  EXPECT_EQ(lines[kScreenLines + 12], "");
  EXPECT_EQ(lines[2 * kScreenLines + 3], centred("Top 25 Uploaders and Downloaders"));

  // A list far longer than the users takes the width of the places shown.
  facts.topRows = 100000000;
  const std::vector<std::string> all = plainLines(store, facts);
  EXPECT_EQ(all[3], centred("Top 100000000 Callers"));
  EXPECT_EQ(all[5].substr(0, 12), " 1. USER 0  ");
  EXPECT_EQ(all[kScreenLines + 16].substr(0, 12), "30. USER 29 ");
}

// Names from the log never bring a control byte or an escape sequence
// into a bulletin, and are cut to their column.
TEST(BulletinWriterTest, HostileNamesShowAsQuestionMarksAndAreCut) {
  TallyStore store;
  addUsers(store, {{"\x1b[2J\x1b[31mEVIL\x1b[0m", 9, 1, 0, 0},
                   {"BELL\x07\r\nTAB\tDEL\x7f", 8, 0, 0, 0},
                   {std::string(200, 'L') + "\x1b]0;title\x07", 7, 0, 0, 0},
                   {"CAF\x82 \x9b"
                    "31m",
                    6, 0, 0, 0}});
  addDownload(store, "\x1b[5mX.ZIP", 1);
  BulletinFacts facts = someFacts();
  facts.boardName = "Caf\xc3\xa9 \x1b[41mBBS";
  const std::string ansiBytes = writeBytes(store, facts, BulletinStyle::kAnsi);
  const std::vector<std::string> ansi = linesOf(ansiBytes);
  const std::vector<std::string> plain = plainLines(store, facts);
  std::vector<std::string> shown;
  for (const std::string& line : ansi) shown.push_back(visibleText(line));

  // Each sequence and control byte is one '?'; a name is cut to fit.
  // With ten places and counts of one digit, a name has 28 columns.
  const auto row = [](const std::string& place, const std::string& name, const std::string& count) {
    return place + " " + name + std::string(28 - name.size(), ' ') + " " + count;
  };
  EXPECT_EQ(shown[5].substr(0, 38), row(" 1.", "??EVIL?", "    9"));
  EXPECT_EQ(shown[6].substr(0, 38), row(" 2.", "BELL???TAB?DEL?", "    8"));
  EXPECT_EQ(shown[7].substr(0, 38), row(" 3.", std::string(28, 'L'), "    7"));
  // Code page 437 letters stay in the ANSI bulletin; the plain one shows
  // them without accents. A 0x9B is a letter of code page 437 (a cent
  // sign), no control sequence.
  EXPECT_EQ(shown[8].substr(0, 13),
            " 4. CAF\x82 \x9b"
            "31m");
  EXPECT_EQ(plain[8].substr(0, 13), " 4. CAFe c31m");
  EXPECT_EQ(shown[0], centred("Caf\x82 ?BBS"));
  EXPECT_EQ(plain[0], centred("Cafe ?BBS"));
  const int files = findLine(plain, centred("Top 10 Downloads"));
  EXPECT_EQ(plain[files + 2].substr(0, 11), " 1. ?X.ZIP ");
}

TEST(BulletinWriterTest, SafeTextReplacesEachControlByteAndEscapeSequence) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"PLAIN NAME", "PLAIN NAME"},
      {"\x1b[1;31mRED\x1b[0m", "?RED?"},
      {"\x1b[?25l", "?"},                     // a private control sequence
      {"\x1b[31", "?"},                       // cut off before its final byte
      {"\x1b]0;new title\x07NAME", "?NAME"},  // a command string ended by BEL
      {"\x1bP1$r\x1b\\NAME", "?NAME"},        // ... and by ESC backslash
      {"\x1b]unended", "?"},
      {"\x1b"
       "cRESET",
       "?RESET"},                 // ESC and one character
      {"\x1b(BASCII", "?ASCII"},  // ESC, an intermediate and a final byte
      {"\x1b\x1b[m", "??"},
      {"\x1b", "?"},
      {std::string("A\0B", 3), "A?B"},
      {"\r\n\t\b\x7f", "?????"},
      {"\x80\x9b\xff", "\x80\x9b\xff"},  // code page 437 letters and signs
  };
  for (const auto& c : cases) EXPECT_EQ(bulletinSafeText(c.in), c.out) << c.in;
}

// The bars rise in half cells: a count of the busiest hour's fills the
// chart, one of 1 in 24 of it shows a half cell, and no call shows none.
TEST(BulletinWriterTest, CallsByHourAreBarsInHalfCells) {
  TallyStore store;
  store.callsByHour[0] = 24;
  store.callsByHour[1] = 1;
  store.callsByHour[2] = 12;
  store.callsByHour[23] = 23;
  store.callsAtOtherHours = 2;
  store.callsProcessed = 62;
  store.userCount = 3;
  store.totalHours = 12.5f;
  const std::vector<std::string> lines = plainLines(store, someFacts());
  const int title = findLine(lines, centred("Calls by Hour of Day"));
  ASSERT_GE(title, 0);
  const int top = title + 2;
  // The bar of hour h stands in columns 9 + 3h and 10 + 3h.
  const auto bar = [&](int hour) {
    std::string column;
    for (int row = 0; row < 12; ++row) {
      const std::string& line = lines[static_cast<std::size_t>(top + row)];
      const std::size_t at = 8 + 3 * static_cast<std::size_t>(hour);
      column += at < line.size() ? line[at] : ' ';
      EXPECT_EQ(at < line.size() ? line[at + 1] : ' ', column.back());
    }
    return column;
  };
  EXPECT_EQ(bar(0), "############");
  EXPECT_EQ(bar(1), "           .");
  EXPECT_EQ(bar(2), "      ######");
  EXPECT_EQ(bar(23), ".###########");
  EXPECT_EQ(bar(12), "            ");
  EXPECT_EQ(lines[top].substr(0, 7), "    24|");
  EXPECT_EQ(lines[top + 1].substr(0, 7), "      |");
  EXPECT_EQ(lines[top + 12], "     0+" + std::string(72, '-'));
  EXPECT_EQ(lines[top + 13].substr(0, 16), "        00 01 02");
  EXPECT_EQ(lines[top + 15], "62 calls by 3 users, 12.50 hours online");
  EXPECT_EQ(lines[top + 16], "Busiest hour 00:00 to 00:59, 24 calls; 2 at an hour outside 0 to 23");
  EXPECT_EQ(lines[top + 17], "Made by talwik 3.1.0 at 09:01:57 on 12-25-2026");
  EXPECT_EQ(static_cast<int>(lines.size()), top + 18);
  EXPECT_LE(lines.size() % kScreenLines, static_cast<std::size_t>(kScreenLines));
}

// Colours: the board's name in yellow, names in bright white and counts in
// yellow, each line setting its colours anew, always on black.
TEST(BulletinWriterTest, ColoursAreTheClassicSixteenOnBlack) {
  TallyStore store;
  addUsers(store, {{"ANN", 1, 1, 0, 0}});
  const std::string bytes = writeBytes(store, someFacts(), BulletinStyle::kAnsi);
  const std::vector<std::string> lines = linesOf(bytes);
  EXPECT_NE(lines[0].find("\x1b[0;1;33;40mThe Night Owl BBS"), std::string::npos) << lines[0];
  EXPECT_NE(lines[5].find("\x1b[0;1;37;40mANN"), std::string::npos) << lines[5];
  const std::regex kSetting("\x1b\\[([0-9;]*)m");
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    EXPECT_EQ(line.rfind("\x1b[0;", 0), 0u) << line;
    for (std::sregex_iterator it(line.begin(), line.end(), kSetting), end; it != end; ++it) {
      const std::string parameters = (*it)[1];
      EXPECT_TRUE(std::regex_match(parameters, std::regex("0;(1;)?3[0-7];40|0"))) << parameters;
    }
  }
}

}  // namespace
}  // namespace talwik
