// What the JSON document and the HTML page share: the facts of the scan
// they state besides the tallies, the texts of the log as UTF-8, numbers
// as the shortest decimal of their float, and the roster order.
#ifndef TALWIK_REPORT_OUTPUT_VALUES_H_
#define TALWIK_REPORT_OUTPUT_VALUES_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/tally_store.h"
#include "base/byte_stream.h"

namespace talwik {

// The program's name and version, as the outputs say who made them.
inline constexpr std::string_view kProgramName = "talwik";
std::string_view programVersion();

// How many rows the HTML page's top tables show, and how many users its
// roster lists, unless the command line says otherwise.
inline constexpr std::size_t kDefaultTopRows = 10;
inline constexpr std::size_t kDefaultRosterRows = 2000;

// The facts of a scan that the TallyStore does not hold, and what the
// outputs are asked to show besides the tallies.
struct ScanFacts {
  ScanFacts() = default;
  ScanFacts(std::string name, std::int64_t records, std::uint64_t bytes)
      : logName(std::move(name)), recordsRead(records), bytesRead(bytes) {}

  std::string logName;  // the callers log's name as typed
  std::int64_t recordsRead = 0;
  std::uint64_t bytesRead = 0;
  // When the outputs were made: ISO 8601 with the zone; empty when not
  // known (the outputs then leave it out as null).
  std::string madeAt;
  // The end of the period as the report file shows it when the log has no
  // end record: the time and date of the run ("09:01:57 on 12-25-2026").
  std::string clockEndText;
  // The board's name (--title), UTF-8 or code page 437; empty for none.
  std::string title;
  std::size_t topRows = kDefaultTopRows;
  std::size_t rosterRows = kDefaultRosterRows;
};

// The end of the period the report file shows: the log's end text, or the
// run's clock when the log has none (then `fromClock`).
struct PeriodEnd {
  std::string text;  // code page 437, as in the report
  bool fromClock = false;
};
PeriodEnd periodEnd(const TallyStore& store, const ScanFacts& facts);

// The log's bytes are code page 437: each byte becomes its glyph in UTF-8.
std::string logTextAsUtf8(std::string_view text);
// The same, appended to `out`.
void appendLogTextAsUtf8(std::string& out, std::string_view text);

// A name from the command line: kept as it is when it is valid UTF-8,
// otherwise read as code page 437 like the log.
std::string nameAsUtf8(std::string_view name);

// The shortest decimal without an exponent that reads back as the same
// float ("3", "0.1", "100000", "100000002004087734272"), so a whole value
// is always written as an integer; "null" for a value that is not finite,
// which no count reaches. Writes into `buffer` and returns the text there.
inline constexpr std::size_t kShortestFloatSize = 64;
std::string_view shortestFloat(float value, char (&buffer)[kShortestFloatSize]);

// A count for a person to read: the shortest decimal with its whole part
// in groups of three ("100,000", "1,234.5", "-1").
std::string groupedNumber(float value);
// Digit groups put into a decimal text of digits, a sign and a point.
std::string groupDigits(std::string_view decimal);

// The calls and hours of the dated calls by ISO weekday (index 0 for
// Monday to 6 for Sunday), and by month: each month that had calls, in
// order, as its year and month.
struct MonthTally {
  int year;
  int month;
  DateTallies::Day tally;
};
// The dates that had calls in order, each as its day number.
using DatedDays = std::vector<std::pair<std::int32_t, DateTallies::Day>>;
DatedDays daysInOrder(const DateTallies& dates);
std::array<DateTallies::Day, 7> callsByWeekday(const DatedDays& days);
std::vector<MonthTally> callsByMonth(const DatedDays& days);
inline constexpr std::string_view kWeekdayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                     "Friday", "Saturday", "Sunday"};

// Whether the log had a "CALLER #" record: before the first, the highest
// call number stays below the lowest.
inline bool callNumberSeen(const TallyStore& store) {
  return store.lowestCallNumber <= store.highestCallNumber;
}

// Calls `visit(slot)` for each user in roster order: the highest index
// first, users with equal indices in the order they were added.
template <typename Visit>
void forEachRosterSlot(const TallyStore& store, Visit&& visit) {
  constexpr int kHighestIndex = 7;
  const UserTable& table = store.userTable;
  const int bound = std::min(static_cast<int>(store.userCount), table.size() - 1);
  for (int v = kHighestIndex; v >= 0; --v) {
    for (int slot = 1; slot <= bound; ++slot) {
      if (table.index[slot] == static_cast<float>(v)) visit(slot);
    }
  }
}

// A user's place among the others by one measure: the larger value first,
// equal values in roster order.
struct RankedUser {
  float value;
  std::size_t rosterPlace;
  int slot;
};

inline bool rankedBefore(const RankedUser& a, const RankedUser& b) {
  return a.value > b.value || (a.value == b.value && a.rosterPlace < b.rosterPlace);
}

// The `rows` best of the users with a value above 0, best first. A heap of
// `rows` entries holds the best so far, its worst on top, so a million
// users take no more memory than the rows shown.
class BestUsers {
 public:
  explicit BestUsers(std::size_t rows) : rows_(rows) {}
  void offer(const RankedUser& entry) {
    if (rows_ == 0 || !(entry.value > 0)) return;
    if (heap_.size() < rows_) {
      heap_.push_back(entry);
      std::push_heap(heap_.begin(), heap_.end(), rankedBefore);
    } else if (rankedBefore(entry, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), rankedBefore);
      heap_.back() = entry;
      std::push_heap(heap_.begin(), heap_.end(), rankedBefore);
    }
  }
  std::vector<RankedUser> best() const {
    std::vector<RankedUser> sorted = heap_;
    std::sort(sorted.begin(), sorted.end(), rankedBefore);
    return sorted;
  }

 private:
  std::size_t rows_;
  std::vector<RankedUser> heap_;
};

// Collects bytes and hands them to a ByteSink in large pieces, so a writer
// can put out a character at a time. Whatever is left is written by
// flush(); the destructor drops it (after a failure there is nothing to
// save).
class ChunkedSink {
 public:
  // `out` must outlive this.
  explicit ChunkedSink(ByteSink& out) : out_(out) { buffer_.reserve(kChunk); }
  ChunkedSink(const ChunkedSink&) = delete;
  ChunkedSink& operator=(const ChunkedSink&) = delete;

  void put(char c) {
    if (buffer_.size() == kChunk) flush();
    buffer_.push_back(c);
  }
  // The buffer never grows past its chunk: a piece that would not fit is
  // preceded by the buffered bytes, and a piece of a chunk or more goes
  // out at once.
  void put(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kChunk) flush();
    if (bytes.size() >= kChunk) {
      out_.write(bytes);
      return;
    }
    buffer_.append(bytes);
  }
  void flush() {
    if (buffer_.empty()) return;
    out_.write(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 64 << 10;
  ByteSink& out_;
  std::string buffer_;
};

}  // namespace talwik

#endif  // TALWIK_REPORT_OUTPUT_VALUES_H_
