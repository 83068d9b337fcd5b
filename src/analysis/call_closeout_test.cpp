#include "analysis/call_closeout.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "textio/screen.h"

namespace talwik {
namespace {

class CallCloseoutTest : public testing::Test {
 protected:
  CallCloseoutTest() : keyboard_(noInput_), console_(screen_, keyboard_, display_) {}

  // A call as the recognizer leaves it before the close-out.
  void setCall(const std::string& name, float onHour, float onMinute, float offHour,
               float offMinute) {
    CallInProgress& call = store_.callInProgress;
    call.callerName = name;
    call.logonHour = onHour;
    call.logonMinute = onMinute;
    call.logoffHour = offHour;
    call.logoffMinute = offMinute;
  }

  // The close-out and the recognizer's count of the call after it.
  void closeOut() {
    closeOutCall(store_, console_);
    store_.callsProcessed += 1;
  }

  TallyStore store_;
  Screen screen_;
  std::istringstream noInput_;
  LineInput keyboard_;
  NullDisplay display_;
  Console console_;
};

struct DurationCase {
  float onHour, onMinute, offHour, offMinute;
  double minutes;
};

TEST_F(CallCloseoutTest, DurationRunsPastMidnightOnceWhenTheLogoffIsEarlier) {
  const DurationCase cases[] = {
      {8, 12, 8, 31, 19},
      {23, 50, 0, 10, 20},
      {10, 0, 9, 59, 1439},
      {14, 35, 14, 35, 0},
      {0, 0, 9, 5, 545},
      // Times outside the day enter the arithmetic as they are.
      {25, 0, 0, 30, -30},
  };
  for (const DurationCase& c : cases) {
    TallyStore fresh;
    store_ = fresh;
    setCall("JOHN DOE", c.onHour, c.onMinute, c.offHour, c.offMinute);
    closeOut();
    const float hours = static_cast<float>(c.minutes / 60);
    EXPECT_EQ(store_.userTable.hours[1], hours) << c.minutes;
    EXPECT_EQ(store_.totalHours, hours) << c.minutes;
    EXPECT_EQ(store_.userTable.calls[1], 1) << c.minutes;
  }
}

TEST_F(CallCloseoutTest, EachCallIsCountedByItsLogonHourAndOddHoursApart) {
  // The logon hour counts, not the logoff hour; hours 0 and 23 are the
  // edges of the day; -1, 24 and a fractional hour are not hours of it.
  const float logonHours[] = {0, 23, 23, 8, -1, 24, 7.5f};
  for (float hour : logonHours) {
    setCall("JOHN DOE", hour, 50, 9, 10);
    closeOut();
  }
  std::array<float, 24> expected{};
  expected[0] = 1;
  expected[8] = 1;
  expected[23] = 2;
  EXPECT_EQ(store_.callsByHour, expected);
  EXPECT_EQ(store_.callsAtOtherHours, 3);
}

TEST_F(CallCloseoutTest, HoursKeepTheirFractionAndAreSummedInDouble) {
  setCall("JOHN DOE", 10, 0, 10, 7);
  closeOut();
  closeOut();
  const float once = static_cast<float>(7.0 / 60);
  const float twice = static_cast<float>(static_cast<double>(once) + 7.0 / 60);
  EXPECT_EQ(store_.userTable.hours[1], twice);
  EXPECT_EQ(store_.totalHours, twice);
  EXPECT_EQ(store_.userTable.calls[1], 2);
}

TEST_F(CallCloseoutTest, CallIsFoldedIntoTheUserByExactNameAndTheCountersReset) {
  setCall("JOHN DOE", 8, 12, 8, 31);
  CallInProgress& call = store_.callInProgress;
  call.messages = 2;
  call.uploads = 1;
  call.downloads = 3;
  call.bulletins = 4;
  call.doors = 5;
  closeOut();
  EXPECT_EQ(call.messages, 0);
  EXPECT_EQ(call.uploads, 0);
  EXPECT_EQ(call.downloads, 0);
  EXPECT_EQ(call.bulletins, 0);
  EXPECT_EQ(call.doors, 0);
  // The name and the times stay until the next caller or logoff line.
  EXPECT_EQ(call.callerName, "JOHN DOE");
  EXPECT_EQ(call.logonMinute, 12);
  EXPECT_EQ(call.logoffMinute, 31);

  call.messages = 1;
  closeOut();  // no caller line in between: the same user again
  for (const char* name : {"john doe", "JOHN DOE ", "MARY SMITH", "JOHN DOE"}) {
    call.callerName = name;
    call.doors = 1;
    closeOut();
  }

  const UserTable& users = store_.userTable;
  ASSERT_EQ(users.size(), 5);
  EXPECT_EQ(store_.userCount, 4);
  EXPECT_EQ(users.name[1], "JOHN DOE");
  EXPECT_EQ(users.name[2], "john doe");
  EXPECT_EQ(users.name[3], "JOHN DOE ");
  EXPECT_EQ(users.name[4], "MARY SMITH");
  EXPECT_EQ(users.calls[1], 3);
  EXPECT_EQ(users.messages[1], 3);
  EXPECT_EQ(users.uploads[1], 1);
  EXPECT_EQ(users.downloads[1], 3);
  EXPECT_EQ(users.bulletins[1], 4);
  EXPECT_EQ(users.doors[1], 6);
  EXPECT_EQ(users.doors[4], 1);
  EXPECT_EQ(store_.lastCallerSlot, 1);
  EXPECT_EQ(store_.totalMessages, 3);
  EXPECT_EQ(store_.totalUploads, 1);
  EXPECT_EQ(store_.totalDownloads, 3);
  EXPECT_EQ(store_.totalBulletins, 4);
  EXPECT_EQ(store_.totalDoors, 9);
}

TEST_F(CallCloseoutTest, LogoffBeforeAnyCallerLineAddsAnEmptyNamedUser) {
  setCall("", 0, 0, 9, 5);
  closeOut();
  closeOut();
  EXPECT_EQ(store_.userCount, 1);
  EXPECT_EQ(store_.userTable.name[1], "");
  EXPECT_EQ(store_.userTable.calls[1], 2);
}

// The cells of the panel rows, as rowText shows them.
const char kFirstRow3[] = "   Processing Call Number:     0       System Call Number:   1,021";
const char kFirstRow4[] = "  Unduplicated User Count:     0";
const char kFirstRow5[] = "                   Caller:";
const char kFirstRow8[] = "  Total Logon Hours:   0.32     New Messages:   2        Uploads:   1";
const char kFirstRow10[] = "         Door Usage:   5      Bulletins Read:   4      Downloads:   3";

TEST_F(CallCloseoutTest, PanelAfterTheFirstCloseOutShowsTheStateBeforeIt) {
  store_.currentCallNumber = 1021;
  setCall("JOHN DOE", 8, 12, 8, 31);
  CallInProgress& call = store_.callInProgress;
  call.messages = 2;
  call.uploads = 1;
  call.downloads = 3;
  call.bulletins = 4;
  call.doors = 5;
  closeOutCall(store_, console_);

  EXPECT_EQ(screen_.rowText(3), kFirstRow3);
  EXPECT_EQ(screen_.rowText(4), kFirstRow4);
  EXPECT_EQ(screen_.rowText(5), kFirstRow5);
  EXPECT_EQ(screen_.rowText(6), "");
  EXPECT_EQ(screen_.rowText(8), kFirstRow8);
  EXPECT_EQ(screen_.rowText(10), kFirstRow10);

  struct Colour {
    int row, column, foreground;
  };
  const Colour colours[] = {{3, 4, 14},  {3, 27, 14},  {3, 28, 15},  {3, 40, 14},  {3, 60, 15},
                            {4, 2, 14},  {4, 28, 15},  {5, 20, 14},  {5, 28, 15},  {5, 47, 15},
                            {8, 3, 12},  {8, 22, 15},  {8, 33, 12},  {8, 47, 15},  {8, 58, 12},
                            {8, 67, 15}, {10, 10, 12}, {10, 22, 15}, {10, 31, 12}, {10, 56, 12},
                            {10, 69, 15}};
  for (const Colour& c : colours) {
    EXPECT_EQ(screen_.cell(c.row, c.column).foreground, c.foreground)
        << "row " << c.row << ", column " << c.column;
    EXPECT_EQ(screen_.cell(c.row, c.column).background, 0);
  }
  // The panel leaves bright white on black and the cursor after the last
  // value.
  EXPECT_EQ(screen_.foreground(), 15);
  EXPECT_EQ(screen_.background(), 0);
  EXPECT_EQ(screen_.row(), 10);
  EXPECT_EQ(screen_.column(), 70);
}

TEST_F(CallCloseoutTest, PanelAfterALaterCloseOutNamesThePreviousCaller) {
  store_.currentCallNumber = 1021;
  setCall("A VERY LONG CALLER NAME", 8, 0, 9, 0);
  closeOut();
  store_.currentCallNumber = 123456;
  setCall("JOHN DOE", 9, 30, 10, 0);
  store_.callInProgress.uploads = 1000;
  closeOut();
  setCall("MARY SMITH", 23, 50, 0, 10);
  closeOutCall(store_, console_);

  EXPECT_EQ(screen_.rowText(3),
            "   Processing Call Number:     2       System Call Number: 123,456");
  EXPECT_EQ(screen_.rowText(4), "  Unduplicated User Count:     2");
  // The 20 blanks after the name wipe the rest of the longer name before.
  EXPECT_EQ(screen_.rowText(5), "                   Caller: JOHN DOE");
  // 60 + 30 + 20 minutes; 1000 uploads overflow their picture.
  EXPECT_EQ(screen_.rowText(8),
            "  Total Logon Hours:   1.83     New Messages:   0        Uploads: %1000");
  EXPECT_EQ(store_.userCount, 3);
  EXPECT_EQ(store_.lastCallerSlot, 3);
}

// The panel as its items are defined: for each, move to its place, set the
// label colour, write the label as a text item, set bright white on black,
// write the value through its picture; the caller's name and 20 blanks as
// text items.
void paintItemByItem(const TallyStore& store, Console& console, bool upper) {
  struct Item {
    int row, column;
    const char* label;
    float value;
    const NumberPicture* picture;
  };
  const auto paint = [&](std::initializer_list<Item> items, int labelColour) {
    for (const Item& item : items) {
      console.moveCursor(item.row, item.column);
      console.setColour(labelColour, 0);
      console.text(item.label);
      console.setColour(15, 0);
      console.number(item.value, *item.picture);
    }
  };
  if (!upper) {
    paint({{8, 3, "Total Logon Hours: ", store.totalHours, &PIC_HOURS},
           {8, 33, "New Messages: ", store.totalMessages, &PIC_3},
           {8, 58, "Uploads: ", store.totalUploads, &PIC_3},
           {10, 10, "Door Usage: ", store.totalDoors, &PIC_3},
           {10, 31, "Bulletins Read: ", store.totalBulletins, &PIC_3},
           {10, 56, "Downloads: ", store.totalDownloads, &PIC_3}},
          12);
    return;
  }
  paint({{3, 4, "Processing Call Number: ", store.callsProcessed, &PIC_COUNT},
         {3, 40, "System Call Number: ", store.currentCallNumber, &PIC_CALLNO},
         {4, 2, " Unduplicated User Count: ", store.userCount, &PIC_COUNT}},
        14);
  console.moveCursor(5, 20);
  console.setColour(14, 0);
  console.text("Caller: ");
  console.setColour(15, 0);
  console.text(store.userTable.name[static_cast<std::size_t>(store.lastCallerSlot)]);
  console.text(std::string(20, ' '));
}

// The close-out paints its panel from prepared cells and remembered
// renderings, and leaves items it painted before alone; after every
// close-out of a long run of calls of all kinds (names long enough to push
// the blanks onto the next rows, totals too wide for their pictures,
// fractional and negative hours), with other writes to the screen between
// some of them, the screen must be cell for cell, colour and cursor what
// painting item by item gives.
TEST(CallCloseoutPanelTest, EveryCloseOutPaintsWhatTheItemsSay) {
  Screen screen;
  Screen expected;
  std::istringstream noInput;
  LineInput keyboard(noInput);
  NullDisplay display;
  Console console(screen, keyboard, display);
  Console reference(expected, keyboard, display);
  ProgressPanel panel(console);
  for (Screen* s : {&screen, &expected}) {
    for (int row = 1; row <= Screen::kRows; ++row) {
      s->moveCursor(row, 1);
      s->setColour(row % 16, row % 8);
      for (int column = 1; column <= Screen::kColumns; ++column)
        s->putChar('a' + (row + column) % 26);
    }
  }
  const std::string names[] = {"JOHN DOE",
                               "",
                               std::string(40, 'N'),
                               "MARY SMITH",
                               std::string(53, 'L'),
                               std::string(75, 'W'),
                               std::string(200, 'Z'),
                               "JOHN DOE ",
                               "john doe"};
  TallyStore store;
  std::uint32_t random = 1;
  for (int call = 0; call < 400; ++call) {
    random = random * 1664525u + 1013904223u;
    CallInProgress& in = store.callInProgress;
    in.callerName = names[random % std::size(names)];
    in.logonHour = static_cast<float>(random % 24);
    in.logonMinute = static_cast<float>(random / 24 % 60);
    in.logoffHour = static_cast<float>(random / 7 % 26);
    in.logoffMinute = static_cast<float>(random / 11 % 61);
    in.messages = static_cast<float>(call % 3 == 0 ? random % 400 : 0);
    in.uploads = static_cast<float>(random % 2);
    in.downloads = call == 200 ? 123456789.0f : static_cast<float>(random % 5);
    in.bulletins = static_cast<float>(random % 4);
    in.doors = call % 50 == 0 ? -3.0f : 1.0f;
    store.currentCallNumber =
        call % 7 == 0 ? store.currentCallNumber : static_cast<float>(random % 2000000);
    // Writes of others: over a value, over a label, a scroll, and a colour
    // change without a write.
    for (Screen* s : {&screen, &expected}) {
      if (call % 23 == 5) {
        s->moveCursor(8, 24);
        s->putText("xy");
      } else if (call % 29 == 7) {
        s->moveCursor(10, 60);
        s->putChar('!');
      } else if (call % 61 == 11) {
        s->moveCursor(24, 1);
        s->lineEnd();
      } else if (call % 17 == 3) {
        s->setColour(3, 5);
      }
    }
    const TallyStore before = store;
    closeOutCall(store, panel);
    paintItemByItem(before, reference, true);
    paintItemByItem(store, reference, false);
    store.callsProcessed += 1;

    SCOPED_TRACE("close-out " + std::to_string(call));
    ASSERT_EQ(screen.row(), expected.row());
    ASSERT_EQ(screen.column(), expected.column());
    ASSERT_EQ(screen.foreground(), expected.foreground());
    ASSERT_EQ(screen.background(), expected.background());
    for (int row = 1; row <= Screen::kRows; ++row) {
      for (int column = 1; column <= Screen::kColumns; ++column)
        ASSERT_EQ(screen.cell(row, column), expected.cell(row, column))
            << "row " << row << ", column " << column;
    }
  }
}

}  // namespace
}  // namespace talwik

namespace talwik {
namespace {

// The panel's own rendering of fixed-point values must be appendPicture's
// to the character, above all where rounding to the fraction places meets
// a half exactly or nearly.
TEST(RenderFixedPointTest, RendersAsAppendPictureDoes) {
  const NumberPicture pictures[] = {PIC_HOURS, makePicture("#.#"), makePicture("####.####"),
                                    makePicture("##.######"), makePicture("#####.")};
  std::vector<float> values = {
      0.0f,        -0.0f,       0.005f,   0.015f,     0.125f,     0.375f, 2.675f,      9.995f,
      99.995f,     999.994f,    999.995f, 999.996f,   1000.0f,    1e-30f, 1e-45f,      16777215.0f,
      16777216.0f, 123456.789f, 1234.5f,  9999999.0f, 999999.99f, 1e9f,   999999936.0f};
  // Around halves of the last place of two fraction places, and a sweep of
  // float patterns from 0 to beyond 10^5.
  for (int k = 0; k < 200000; k += 7) {
    const float half = static_cast<float>((2 * k + 1) / 200.0);
    values.push_back(half);
    values.push_back(std::nextafter(half, 0.0f));
    values.push_back(std::nextafter(half, 1e9f));
  }
  for (std::uint32_t bits = 0; bits < 0x4E800000u; bits += 977)
    values.push_back(std::bit_cast<float>(bits));

  std::array<char, ProgressPanel::kValueCells> text;
  int rendered = 0;
  for (const NumberPicture& picture : pictures) {
    for (float value : values) {
      const std::size_t length = renderFixedPoint(picture, value, text);
      if (length == 0) continue;
      ++rendered;
      ASSERT_EQ(std::string(text.data(), length), renderPicture(picture, value))
          << picture.text << " " << std::hexfloat << value;
    }
  }
  EXPECT_GT(rendered, 100000);
  EXPECT_EQ(renderFixedPoint(PIC_3, 5, text), 0u);                // no point
  EXPECT_EQ(renderFixedPoint(PIC_HOURS, -0.25f, text), 0u);       // below 0
  EXPECT_EQ(renderFixedPoint(PIC_HOURS, 12345678.0f, text), 0u);  // far too wide
}

}  // namespace
}  // namespace talwik
