// What the JSON document and the HTML page share: the facts of the scan
// they state besides the tallies, the texts of the log as UTF-8, numbers
// as the shortest decimal of their float, and the roster order.
#ifndef TALWIK_REPORT_OUTPUT_VALUES_H_
#define TALWIK_REPORT_OUTPUT_VALUES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/tally_store.h"
#include "base/byte_stream.h"

namespace talwik {

// The facts of a scan that the TallyStore does not hold.
struct ScanFacts {
  std::string logName;  // the callers log's name as typed
  std::int64_t recordsRead = 0;
  std::uint64_t bytesRead = 0;
};

// The log's bytes are code page 437: each byte becomes its glyph in UTF-8.
std::string logTextAsUtf8(std::string_view text);

// A name from the command line: kept as it is when it is valid UTF-8,
// otherwise read as code page 437 like the log.
std::string nameAsUtf8(std::string_view name);

// The shortest decimal that reads back as the same float ("3", "0.1",
// "1e+20"); "null" for a value that is not finite, which no count reaches.
// Writes into `buffer` and returns the text there.
inline constexpr std::size_t kShortestFloatSize = 24;
std::string_view shortestFloat(float value, char (&buffer)[kShortestFloatSize]);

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
