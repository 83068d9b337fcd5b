// The dates of the caller lines. A caller line ends in the date of the
// call ("JOHN DOE called at 08:12 on 12/01/94"), as MM/DD/YY or MM-DD-YY;
// its two-digit year is read as POSIX's strptime reads %y: 69 to 99 are
// 1969 to 1999, 00 to 68 are 2000 to 2068. A date is held as its day
// number, the days since 1970-01-01 of the Gregorian calendar, for
// arithmetic, or as its date key, the one number YYYYMMDD (19941201),
// which sorts as the dates do and is what the scan stores.
#ifndef TALWIK_ANALYSIS_CALL_DATE_H_
#define TALWIK_ANALYSIS_CALL_DATE_H_

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace talwik {

// No date: the caller line held none that could be read.
inline constexpr std::int32_t kNoDate = std::numeric_limits<std::int32_t>::min();

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
};

std::int32_t dayNumber(const CivilDate& date);
std::int32_t dateKey(const CivilDate& date);
CivilDate civilDateOfKey(std::int32_t key);
CivilDate civilDate(std::int32_t dayNumber);
// 1 for Monday to 7 for Sunday, as ISO 8601 numbers them.
int isoWeekday(std::int32_t dayNumber);
// "1994-12-01", of a day number and of a date key.
std::string isoDate(std::int32_t dayNumber);
std::string isoDateOfKey(std::int32_t key);

// The date key of `field`, which must be exactly MM/DD/YY or MM-DD-YY
// (eight characters, one separator twice) naming a day of the calendar;
// kNoDate for anything else.
std::int32_t readCallerDate(std::string_view field);

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_CALL_DATE_H_
