/*
 * Takes one real-time clock stamp and splits it into local calendar fields, so date, time and UTC
 * offset describe the same instant.
 */
#include "platform/system_clock.h"

#include <ctime>

namespace talwik {

ClockReading SystemClock::now() {
  timespec stamp{};
  clock_gettime(CLOCK_REALTIME, &stamp);
  tm local{};
  localtime_r(&stamp.tv_sec, &local);
  ClockReading reading;
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.hour = local.tm_hour;
  reading.minute = local.tm_min;
  reading.second = local.tm_sec;
  // Division truncates, so 999,999,999 ns gives 99 and never 100.
  reading.hundredths = static_cast<int>(stamp.tv_nsec / 10'000'000);
  // Seconds east of UTC, negative to the west: -12600 gives -210.
  reading.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  return reading;
}

}  // namespace talwik
