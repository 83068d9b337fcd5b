/*
 * Prepares scan results for output along three separate paths. Dated tallies pass through
 * daysInOrder, whose sorted list feeds the weekday and month sums; callsByMonth relies on that
 * order. Log bytes and typed names become UTF-8. Floats become decimal text in a buffer the caller
 * supplies, and groupDigits then copies that text with commas added. No state is kept between
 * calls.
 */
#include "report/output_values.h"

#include <charconv>
#include <cmath>

#include "format/cp437.h"

namespace talwik {

std::string logTextAsUtf8(std::string_view text) {
  std::string out;
  // A lower bound only: bytes from 0x80 up take two or three bytes each in UTF-8, so the string
  // may still grow.
  out.reserve(text.size());
  appendLogTextAsUtf8(out, text);
  return out;
}

void appendLogTextAsUtf8(std::string& out, std::string_view text) {
  for (char c : text) appendCp437AsUtf8(out, static_cast<std::uint8_t>(c));
}

std::string nameAsUtf8(std::string_view name) {
  if (isWellFormedUtf8(name)) return std::string(name);
  return logTextAsUtf8(name);
}

std::string_view programVersion() { return TALWIK_VERSION; }

namespace {

// Sums in double, each rounded to float once.
struct Sum {
  // A float total would stop growing at 16777216 when ones are added; double keeps such steps.
  double calls = 0;
  double hours = 0;
  void add(const DateTallies::Day& day) {
    calls += day.calls;
    hours += day.hours;
  }
  DateTallies::Day stored() const { return {static_cast<float>(calls), static_cast<float>(hours)}; }
};

}  // namespace

DatedDays daysInOrder(const DateTallies& dates) {
  DatedDays days;
  days.reserve(dates.days.size());
  for (const auto& [key, tally] : dates.days)
    days.emplace_back(dayNumber(civilDateOfKey(key)), tally);
  std::sort(days.begin(), days.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return days;
}

std::array<DateTallies::Day, 7> callsByWeekday(const DatedDays& days) {
  std::array<Sum, 7> sums{};
  // ISO weekdays run from 1 to 7, so Monday lands at index 0 and Sunday at 6.
  for (const auto& [day, tally] : days) sums[isoWeekday(day) - 1].add(tally);
  std::array<DateTallies::Day, 7> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = sums[i].stored();
  return out;
}

std::vector<MonthTally> callsByMonth(const DatedDays& days) {
  std::vector<MonthTally> months;
  std::vector<Sum> sums;
  for (const auto& [day, tally] : days) {
    const CivilDate date = civilDate(day);
    // Only the last month is checked, so unsorted days would open the same month twice. The year
    // counts too: December 2025 followed directly by December 2026 must give two entries.
    if (months.empty() || months.back().year != date.year || months.back().month != date.month) {
      months.push_back({date.year, date.month, {}});
      sums.emplace_back();
    }
    sums.back().add(tally);
  }
  for (std::size_t i = 0; i < months.size(); ++i) months[i].tally = sums[i].stored();
  return months;
}

PeriodEnd periodEnd(const TallyStore& store, const ScanFacts& facts) {
  if (!store.logEndText.empty()) return {store.logEndText, false};
  return {facts.clockEndText, true};
}

std::string_view shortestFloat(float value, char (&buffer)[kShortestFloatSize]) {
  if (!std::isfinite(value)) return "null";
  // Counts are never negative zero, but a sum of hours might be.
  if (value == 0) value = 0;
  // A whole value below 2^53 is that integer's digits; written as one, the
  // whole run with --json on 100,000 users takes 8% fewer instructions.
  if (std::fabs(value) < 9e15f && value == std::trunc(value)) {
    const auto whole =
        std::to_chars(buffer, buffer + kShortestFloatSize, static_cast<long long>(value));
    return {buffer, static_cast<std::size_t>(whole.ptr - buffer)};
  }
  const auto result =
      std::to_chars(buffer, buffer + kShortestFloatSize, value, std::chars_format::fixed);
  return {buffer, static_cast<std::size_t>(result.ptr - buffer)};
}

std::string groupDigits(std::string_view decimal) {
  std::size_t start = !decimal.empty() && decimal[0] == '-' ? 1 : 0;
  std::size_t end = decimal.find('.');
  if (end == std::string_view::npos) end = decimal.size();
  std::string out(decimal.substr(0, start));
  for (std::size_t at = start; at < end; ++at) {
    // Commas are placed by the digits left before the point: in "1234.5", end is 4, so at 1 three
    // remain and "1,234.5" results. The test against start prevents "-,100".
    if (at > start && (end - at) % 3 == 0) out += ',';
    out += decimal[at];
  }
  out += decimal.substr(end);
  return out;
}

std::string groupedNumber(float value) {
  char buffer[kShortestFloatSize];
  return groupDigits(shortestFloat(value, buffer));
}

}  // namespace talwik
