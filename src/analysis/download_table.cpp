#include "analysis/download_table.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace talwik {

namespace {

// The name stands between the first 10 and the last 12 characters of a
// download record, wherever "Downloaded" is.
constexpr std::size_t kDroppedAtStart = 10;
constexpr std::size_t kDroppedAtEnd = 12;
static_assert(kDroppedAtStart + kDroppedAtEnd == kShortestDownloadRecord);

}  // namespace

void countDownloadName(DownloadTable& table, std::string_view name) {
  if (name.empty()) {
    addTo(table.count[kEmptyDownloadNameSlot], 1);
    return;
  }
  // A new name takes the next slot; the table keeps every name.
  const int next = static_cast<int>(table.fileName.size());
  const int slot = table.slotOf.findOrAdd(name, next);
  if (slot != next) {
    addTo(table.count[slot], 1);
    return;
  }
  table.fileName.emplace_back(name);
  table.count.push_back(1);
  table.lastSlot = static_cast<float>(slot);
}

void countDownloads(DownloadTable& table, NameIndex::Hashed name, std::int64_t count) {
  const int next = static_cast<int>(table.fileName.size());
  const int slot = table.slotOf.findOrAdd(name, next);
  if (slot == next) {
    table.fileName.emplace_back(name.name);
    table.count.push_back(0);
    table.lastSlot = static_cast<float>(slot);
  }
  addCount(table.count[static_cast<std::size_t>(slot)], count);
}

std::string_view downloadNameOf(std::string_view record) {
  if (record.size() < kShortestDownloadRecord) return {};
  // The part after the last blank of the part after the last backslash is
  // the part after the last character that is either: one backward look at
  // each character (find_last_of searches its set for each, and made a
  // whole run take 6% more instructions).
  const std::size_t end = record.size() - kDroppedAtEnd;
  std::size_t from = end;
  while (from > kDroppedAtStart && record[from - 1] != '\\' && record[from - 1] != ' ') --from;
  return record.substr(from, end - from);
}

}  // namespace talwik
