// The clock, behind a seam so tests can fix the date and time.
#ifndef TALWIK_BASE_CLOCK_H_
#define TALWIK_BASE_CLOCK_H_

#include <string>

namespace talwik {

struct ClockReading {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  // Local time less universal time, in minutes (east of Greenwich is
  // positive).
  int utcOffsetMinutes = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading now() = 0;
};

// A clock that always reads the same.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(ClockReading reading) : reading_(reading) {}
  ClockReading now() override { return reading_; }

 private:
  ClockReading reading_;
};

// "MM-DD-YYYY".
std::string dateText(const ClockReading& reading);
// "HH:MM:SS", the seconds rounded up when the hundredths are 50 or more,
// carrying into minutes and hours (23:59:59.50 reads "24:00:00").
std::string timeText(const ClockReading& reading);
// ISO 8601 with the zone, to the second: "2026-12-25T09:01:57+01:00"
// ("Z" for universal time itself).
std::string isoTimestamp(const ClockReading& reading);

}  // namespace talwik

#endif  // TALWIK_BASE_CLOCK_H_
