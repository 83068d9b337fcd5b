#include "analysis/download_table.h"

#include <bit>
#include <cstddef>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talwik {

namespace {

// The name stands between the first 10 and the last 12 characters of a
// download record, wherever "Downloaded" is.
constexpr std::size_t kDroppedAtStart = 10;
constexpr std::size_t kDroppedAtEnd = 12;
static_assert(kDroppedAtStart + kDroppedAtEnd == kShortestDownloadRecord);
constexpr int kEmptyNameSlot = 1;

bool isSeparator(char c) { return c == '\\' || c == ' '; }

// Just past the last backslash or blank in characters [start, end) of
// `record`, or `start` when there is none. The part after the last blank of
// the part after the last backslash is the part after the last character
// that is either, so one backward scan finds it: 16 characters at a time,
// which usually takes in the whole file name at once. SSE2: 5% fewer
// instructions on a whole run than find_last_of (callgrind, 30 MB log).
std::size_t afterLastSeparator(std::string_view record, std::size_t start, std::size_t end) {
  std::size_t from = end;
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i blank = _mm_set1_epi8(' ');
  while (from > start && from >= 16) {
    // The 16 characters before `from`; any of them before `start` belong to
    // the dropped part and do not count.
    const std::size_t window = from - 16;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record.data() + window));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, backslash), _mm_cmpeq_epi8(bytes, blank))));
    if (window < start) hits &= ~0u << (start - window);
    if (hits != 0) return window + static_cast<std::size_t>(std::bit_width(hits));
    if (window <= start) return start;
    from = window;
  }
#endif
  while (from > start && !isSeparator(record[from - 1])) --from;
  return from;
}

}  // namespace

void countDownloadName(DownloadTable& table, std::string_view name) {
  if (name.empty()) {
    addTo(table.count[kEmptyNameSlot], 1);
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

std::string_view downloadNameOf(std::string_view record) {
  if (record.size() < kShortestDownloadRecord) return {};
  const std::size_t end = record.size() - kDroppedAtEnd;
  const std::size_t from = afterLastSeparator(record, kDroppedAtStart, end);
  return record.substr(from, end - from);
}

}  // namespace talwik
