#include "platform/system_clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace talwik {
namespace {

TEST(ClockTest, SystemClockReadsTheLocalTime) {
  // The same clock the program reads: time() may read a coarser one that
  // has not yet reached the second clock_gettime() already shows.
  const auto seconds = [] {
    timespec stamp{};
    clock_gettime(CLOCK_REALTIME, &stamp);
    return stamp.tv_sec;
  };
  const std::time_t before = seconds();
  const ClockReading reading = SystemClock().now();
  const std::time_t after = seconds();
  ASSERT_GE(reading.hundredths, 0);
  ASSERT_LE(reading.hundredths, 99);
  std::tm local{};
  local.tm_year = reading.year - 1900;
  local.tm_mon = reading.month - 1;
  local.tm_mday = reading.day;
  local.tm_hour = reading.hour;
  local.tm_min = reading.minute;
  local.tm_sec = reading.second;
  local.tm_isdst = -1;
  const std::time_t read = std::mktime(&local);
  // In the repeated hour when summer time ends, mktime may take the reading
  // for the earlier of the two instants it names.
  const bool inRange = read >= before && read <= after;
  const bool inRepeatedHour = read + 3600 >= before && read + 3600 <= after;
  EXPECT_TRUE(inRange || inRepeatedHour) << "read " << read << ", between " << before << " and "
                                         << after;
}

}  // namespace
}  // namespace talwik
