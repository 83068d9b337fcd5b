#include "analysis/call_closeout.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "format/number_picture.h"
#include "base/run_error.h"

namespace talwik {
namespace {

class CallCloseoutTest : public testing::Test {
 protected:
  // A call as the recognizer leaves it before the close-out.
  void setCall(const std::string& name, float onHour, float onMinute, float offHour,
               float offMinute) {
    CallInProgress& call = store_.callInProgress;
    call.takeCallerName(name);
    call.logonHour = onHour;
    call.logonMinute = onMinute;
    call.logoffHour = offHour;
    call.logoffMinute = offMinute;
  }

  // The close-out as the fold makes it, counting the call after it.
  void closeOut() {
    foldCall(store_, callMinutes(store_.callInProgress));
    store_.callsProcessed += 1;
  }

  TallyStore store_;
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
    call.takeCallerName(name);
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

// The logon and logoff minutes of the day and the call's length are each
// a float as soon as they are worked out; a fractional minute shows it.
TEST_F(CallCloseoutTest, WorkingValuesAreRoundedToFloatsAsTheyAreWorkedOut) {
  struct Case {
    float onHour, onMinute, offHour, offMinute;
    const char* hours;  // through "###.##"
  };
  const Case cases[] = {
      // 1380.9 as a float is 1380.900024..., so 23.0150004 hours; held in
      // double the minute would be 1380.8999999761..., 23.0149999 hours.
      {0, 0, 23, 0.9f, " 23.02"},
      {0, 0.1f, 0, 0.3f, "  0.00"},
      {22, 0.5f, 0, 0, "  1.99"},  // 119.5 minutes
  };
  for (const Case& c : cases) {
    store_ = TallyStore();
    setCall("A", c.onHour, c.onMinute, c.offHour, c.offMinute);
    const float logon = static_cast<float>(c.onHour * 60.0 + c.onMinute);
    const float logoff = static_cast<float>(c.offHour * 60.0 + c.offMinute);
    const float minutes = logon <= logoff ? static_cast<float>(double{logoff} - logon)
                                          : static_cast<float>(1440.0 - logon + logoff);
    EXPECT_EQ(callMinutes(store_.callInProgress), minutes) << c.hours;
    closeOut();
    EXPECT_EQ(store_.totalHours, static_cast<float>(minutes / 60.0)) << c.hours;
    EXPECT_EQ(renderPicture(PIC_HOURS, store_.totalHours), c.hours);
  }
  setCall("A", 0, 0, 3e38f, 0);
  try {
    callMinutes(store_.callInProgress);
    ADD_FAILURE() << "a logoff minute beyond the float range";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kOverflow);
  }
}

TEST_F(CallCloseoutTest, CallsAreCountedByTheirWholeLogonHour) {
  const float hours[] = {0, 23, 23, 7, -0.0f, 24, -1, 7.5f, 99};
  for (float hour : hours) {
    setCall("A", hour, 0, 0, 0);
    closeOut();
  }
  for (int hour = 0; hour < 24; ++hour) {
    const float expected = hour == 0 ? 2 : hour == 23 ? 2 : hour == 7 ? 1 : 0;
    EXPECT_EQ(store_.callsByHour[static_cast<std::size_t>(hour)], expected) << hour;
  }
  EXPECT_EQ(store_.callsAtOtherHours, 4);
}

// A dated call counts with its hours on its date and widens its user's
// first and last date; an undated one is counted apart.
TEST_F(CallCloseoutTest, CallsAreCountedByTheirDate) {
  const std::int32_t december1 = dateKey({1994, 12, 1});
  const std::int32_t november30 = dateKey({1994, 11, 30});
  setCall("A", 8, 0, 8, 30);
  store_.callInProgress.date = december1;
  closeOut();
  setCall("A", 9, 0, 10, 0);
  store_.callInProgress.date = november30;
  closeOut();
  setCall("A", 9, 0, 9, 15);
  store_.callInProgress.date = december1;
  closeOut();
  setCall("B", 9, 0, 9, 15);
  store_.callInProgress.date = kNoDate;
  closeOut();
  const DateTallies& dates = store_.callsByDate;
  ASSERT_EQ(dates.days.size(), 2u);
  EXPECT_EQ(dates.days.at(december1).calls, 2);
  EXPECT_EQ(dates.days.at(december1).hours, 0.75f);
  EXPECT_EQ(dates.days.at(november30).calls, 1);
  EXPECT_EQ(dates.undatedCalls, 1);
  const UserTable& users = store_.userTable;
  EXPECT_EQ(users.firstDate[1], november30);
  EXPECT_EQ(users.lastDate[1], december1);
  EXPECT_EQ(users.firstDate[2], kNoDate);
  EXPECT_EQ(users.lastDate[2], kNoDate);
}

// A stored result beyond the float range fails the close-out where it
// happens; the cells stored before it keep their new values.
TEST_F(CallCloseoutTest, StoredOverflowStopsTheFoldWhereItHappens) {
  setCall("A", 0, 0, 1, 0);
  store_.totalMessages = FLT_MAX;
  store_.callInProgress.messages = 1e38f;
  try {
    foldCall(store_, callMinutes(store_.callInProgress));
    ADD_FAILURE() << "no overflow";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kOverflow);
  }
  EXPECT_EQ(store_.userTable.messages[1], 1e38f);
  EXPECT_EQ(store_.totalHours, 1);
  EXPECT_EQ(store_.totalMessages, FLT_MAX);
}

}  // namespace
}  // namespace talwik
