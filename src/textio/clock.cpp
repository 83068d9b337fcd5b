/*
 * Takes the system's local time apart into a ClockReading and formats readings as text, with the
 * time rounded to the nearest second.
 */
#include "textio/clock.h"

#include <cstdio>
#include <ctime>

namespace talwik {

ClockReading SystemClock::now() {
  timespec stamp{};
  clock_gettime(CLOCK_REALTIME, &stamp);
  tm local{};
  localtime_r(&stamp.tv_sec, &local);
  ClockReading reading;
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.hour = local.tm_hour;
  reading.minute = local.tm_min;
  reading.second = local.tm_sec;
  // The division truncates, so 999,999,999 ns gives 99 and never 100.
  reading.hundredths = static_cast<int>(stamp.tv_nsec / 10'000'000);
  return reading;
}

std::string dateText(const ClockReading& reading) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", reading.month, reading.day, reading.year);
  return text;
}

std::string timeText(const ClockReading& reading) {
  int hour = reading.hour;
  int minute = reading.minute;
  int second = reading.second;
  // Rounding the seconds carries upwards; the date stays, so the last half
  // second of a day reads 24:00:00.
  if (reading.hundredths >= 50 && ++second == 60) {
    // With 50 hundredths, 12:59:59 passes through both resets to 13:00:00; with 49 the seconds are
    // not touched.
    second = 0;
    if (++minute == 60) {
      minute = 0;
      ++hour;
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
  return text;
}

}  // namespace talwik
