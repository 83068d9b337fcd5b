/*
 * Checks the reading of date fields against a table of accepted and refused texts, and the
 * calendar conversions against fixed days and a day-by-day round trip. Accepted fields are
 * compared as printed ISO text, so those cases also run through the key and day number
 * conversions.
 */
#include "analysis/call_date.h"

#include <gtest/gtest.h>

namespace talwik {
namespace {

TEST(CallDateTest, ReadsBothFormsWithThePosixYearWindow) {
  struct Case {
    const char* field;
    const char* iso;  // nullptr: no date
  };
  const Case cases[] = {
      {"12/01/94", "1994-12-01"}, {"12-01-94", "1994-12-01"}, {"01/01/69", "1969-01-01"},
      {"12/31/68", "2068-12-31"}, {"01/01/00", "2000-01-01"}, {"02/29/96", "1996-02-29"},
      {"02/29/00", "2000-02-29"},  // 2000 is a leap year
      {"02/29/95", nullptr},       {"02/30/96", nullptr},     {"13/01/94", nullptr},
      {"00/10/94", nullptr},       {"12/00/94", nullptr},     {"04/31/94", nullptr},
      {"12/01-94", nullptr},       {"12.01.94", nullptr},     {"12/01/1994", nullptr},
      {"12/1/94", nullptr},        {"1a/01/94", nullptr},     {"", nullptr},
      {" 2/01/94", nullptr},
  };
  for (const Case& c : cases) {
    const std::int32_t day = readCallerDate(c.field);
    if (c.iso == nullptr) {
      EXPECT_EQ(day, kNoDate) << c.field;
    } else {
      // An assertion that ends the test, since kNoDate is not a key that isoDateOfKey could print.
      ASSERT_NE(day, kNoDate) << c.field;
      EXPECT_EQ(isoDateOfKey(day), c.iso) << c.field;
    }
  }
}

TEST(CallDateTest, DayNumbersAndWeekdaysFollowTheCalendar) {
  EXPECT_EQ(dayNumber({1970, 1, 1}), 0);
  EXPECT_EQ(dayNumber({1969, 12, 31}), -1);
  // The day after a leap day that the 400-year rule grants.
  EXPECT_EQ(dayNumber({2000, 3, 1}), 11017);
  EXPECT_EQ(dateKey({1994, 12, 1}), 19941201);
  EXPECT_EQ(dayNumber(civilDateOfKey(19941201)), dayNumber({1994, 12, 1}));
  EXPECT_EQ(isoWeekday(0), 4);                       // Thursday
  EXPECT_EQ(isoWeekday(dayNumber({1994, 12, 1})), 4);  // Thursday
  // Day -3 has a negative remainder: (-3 + 7 + 3) % 7 is 0, hence Monday.
  EXPECT_EQ(isoWeekday(dayNumber({1969, 12, 29})), 1);  // Monday
  EXPECT_EQ(isoWeekday(dayNumber({2026, 12, 27})), 7);  // Sunday
  // Every day of 1968 to 2069 goes there and back.
  for (std::int32_t day = dayNumber({1968, 1, 1}); day <= dayNumber({2069, 12, 31}); ++day) {
    const CivilDate date = civilDate(day);
    ASSERT_EQ(dayNumber(date), day);
    // The remainder turns Sunday's 7 into 0, so the day after it must be 1.
    ASSERT_EQ(isoWeekday(day + 1), isoWeekday(day) % 7 + 1);
  }
}

}  // namespace
}  // namespace talwik
