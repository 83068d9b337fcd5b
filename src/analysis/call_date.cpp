/*
 * Turns the date text of a caller line into a checked date key, and converts between keys, civil
 * dates and day numbers. Only readCallerDate validates; the conversions take their input as a real
 * date, so a caller has to sort out kNoDate before using them. A key is printed by way of its day
 * number, which is turned back into a civil date.
 */
#include "analysis/call_date.h"


namespace talwik {

namespace {

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table; readCallerDate makes sure of that first.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// The value of two ASCII digits, or -1.
int twoDigits(char tens, char ones) {
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return -1;
  return (tens - '0') * 10 + (ones - '0');
}

}  // namespace

// The day count of the proleptic Gregorian calendar through eras of 400
// years (146,097 days each), March first so the leap day ends a year.
std::int32_t dayNumber(const CivilDate& date) {
  // January and February belong to the year before: 1970-01-01 is day 306 of the year from March
  // 1969, and the final subtraction brings it to 0.
  const int year = date.year - (date.month <= 2 ? 1 : 0);
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilDate civilDate(std::int32_t dayNumber) {
  const std::int32_t days = dayNumber + 719468;
  // Division truncates towards zero, so negative days are shifted to round down: -1 lands in era
  // -1, not 0.
  const std::int32_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int32_t dayOfEra = days - era * 146097;
  // Taking out the leap days first keeps a leap year's last day in its year: dayOfEra 1460 gives
  // 1459 / 365 = 3, not 4.
  const std::int32_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int32_t monthIndex = (5 * dayOfYear + 2) / 153;
  CivilDate date;
  date.day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  date.month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

int isoWeekday(std::int32_t dayNumber) {
  // 1970-01-01 was a Thursday.
  const int weekday = static_cast<int>(((dayNumber % 7) + 7 + 3) % 7);
  return weekday + 1;
}

std::int32_t dateKey(const CivilDate& date) {
  return date.year * 10000 + date.month * 100 + date.day;
}

CivilDate civilDateOfKey(std::int32_t key) { return {key / 10000, key / 100 % 100, key % 100}; }

std::string isoDateOfKey(std::int32_t key) { return isoDate(dayNumber(civilDateOfKey(key))); }

std::string isoDate(std::int32_t dayNumber) {
  const CivilDate date = civilDate(dayNumber);
  std::string text = "0000-00-00";
  const auto put = [&text](std::size_t at, int value, std::size_t width) {
    value = value < 0 ? -value : value;
    // Filled from the right at a fixed width, so month 7 becomes "07".
    for (std::size_t i = width; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, date.year, 4);
  put(5, date.month, 2);
  put(8, date.day, 2);
  return text;
}

std::int32_t readCallerDate(std::string_view field) {
  // The length is checked first because the fixed positions below are indexed directly.
  if (field.size() != 8) return kNoDate;
  const char separator = field[2];
  if ((separator != '/' && separator != '-') || field[5] != separator) return kNoDate;
  const int month = twoDigits(field[0], field[1]);
  const int day = twoDigits(field[3], field[4]);
  const int year = twoDigits(field[6], field[7]);
  // A pair that is not two digits came back as -1 and is refused here, before the month can index
  // the table.
  if (month < 1 || month > 12 || day < 1 || year < 0) return kNoDate;
  const int fullYear = year >= 69 ? 1900 + year : 2000 + year;
  // Every month has 28 days; only a later day needs the calendar.
  if (day > 28 && day > daysInMonth(fullYear, month)) return kNoDate;
  return dateKey({fullYear, month, day});
}

}  // namespace talwik
