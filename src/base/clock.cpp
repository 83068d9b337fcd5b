/*
 * Turns a clock reading into text for the date, the time and an ISO stamp. The functions share no
 * state, and only timeText() rounds by the hundredths, so for one reading its seconds can be one
 * ahead of the stamp's.
 */
#include "base/clock.h"

#include <cstdio>

namespace talwik {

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
    // 12:00:59.50 stops at the minute and gives 12:01:00; 12:59:59.50 carries on to 13:00:00.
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

std::string isoTimestamp(const ClockReading& reading) {
  char text[48];
  int written = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", reading.year,
                              reading.month, reading.day, reading.hour, reading.minute,
                              reading.second);
  std::string stamp(text, static_cast<std::size_t>(written));
  const int offset = reading.utcOffsetMinutes;
  if (offset == 0) return stamp + "Z";
  // The sign is printed apart, so division and remainder work on the magnitude: -570 gives 9 and
  // 30, hence "-09:30".
  const int magnitude = offset < 0 ? -offset : offset;
  written = std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+',
                          magnitude / 60, magnitude % 60);
  return stamp + std::string(text, static_cast<std::size_t>(written));
}

}  // namespace talwik
