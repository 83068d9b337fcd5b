/*
 * Checks the date, time and ISO texts against fixed readings. The times lie on both sides of the
 * half second and of the minute, hour and day carries; the zones are universal time, one east of
 * it and one west.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace talwik {
namespace {

// Holds the date fixed so that the cases differ only in the time. The offset stays 0, which
// isoTimestamp() writes as "Z".
ClockReading at(int hour, int minute, int second, int hundredths) {
  ClockReading reading;
  reading.year = 1994;
  reading.month = 7;
  reading.day = 4;
  reading.hour = hour;
  reading.minute = minute;
  reading.second = second;
  reading.hundredths = hundredths;
  return reading;
}

TEST(ClockTest, DateText) {
  ClockReading reading;
  reading.year = 2024;
  reading.month = 3;
  reading.day = 7;
  FixedClock clock(reading);
  EXPECT_EQ(dateText(clock.now()), "03-07-2024");
  // The clock holds its own copy, so the changed reading is formatted directly. Year 987 shows the
  // padding to four digits.
  reading.year = 987;
  reading.month = 12;
  reading.day = 31;
  EXPECT_EQ(dateText(reading), "12-31-0987");
}

TEST(ClockTest, TimeTextRoundsTheSecondsAndCarries) {
  struct Case {
    ClockReading reading;
    const char* text;
  } cases[] = {
      {at(0, 0, 0, 0), "00:00:00"},
      {at(9, 5, 7, 49), "09:05:07"},
      {at(9, 5, 7, 50), "09:05:08"},
      {at(12, 0, 59, 50), "12:01:00"},
      {at(12, 59, 59, 49), "12:59:59"},
      {at(12, 59, 59, 99), "13:00:00"},
      {at(23, 58, 59, 75), "23:59:00"},
      {at(23, 59, 59, 49), "23:59:59"},
      {at(23, 59, 59, 50), "24:00:00"},
  };
  for (const Case& c : cases) {
    FixedClock clock(c.reading);
    const ClockReading reading = clock.now();
    // Names the failing case by its raw fields, unpadded, as in 9:5:7.50.
    SCOPED_TRACE(std::to_string(reading.hour) + ":" + std::to_string(reading.minute) + ":" +
                 std::to_string(reading.second) + "." + std::to_string(reading.hundredths));
    EXPECT_EQ(timeText(reading), c.text);
    EXPECT_EQ(dateText(reading), "07-04-1994");  // the carry never touches the date
  }
}

TEST(ClockTest, IsoTimestampCarriesTheZone) {
  ClockReading reading = at(9, 5, 7, 99);
  EXPECT_EQ(isoTimestamp(reading), "1994-07-04T09:05:07Z");  // hundredths are cut, not rounded
  reading.utcOffsetMinutes = 60;
  EXPECT_EQ(isoTimestamp(reading), "1994-07-04T09:05:07+01:00");
  // A zone with a half hour shows that the minus sign is not repeated before the minutes.
  reading.utcOffsetMinutes = -(9 * 60 + 30);
  EXPECT_EQ(isoTimestamp(reading), "1994-07-04T09:05:07-09:30");
}

}  // namespace
}  // namespace talwik
