// Download names: cut from a download record and counted by name.
#ifndef TALWIK_ANALYSIS_DOWNLOAD_TABLE_H_
#define TALWIK_ANALYSIS_DOWNLOAD_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/tally_store.h"

namespace talwik {

// A download record shorter than this leaves no room for a name between the
// first 10 and the last 12 characters.
inline constexpr std::size_t kShortestDownloadRecord = 22;

// The file name of a download record, within `record`: the part after the
// last blank of the part after the last backslash of characters 11 to
// n - 12. Empty when the record is shorter than kShortestDownloadRecord.
std::string_view downloadNameOf(std::string_view record);

// Counts one download of `name` in `table`: an empty name in slot 1, a
// name seen before in its slot, a new name in the next slot. Throws
// RunError(6) when a count lies beyond the float range.
void countDownloadName(DownloadTable& table, std::string_view name);

// The slot that counts the downloads whose cut name is empty.
inline constexpr int kEmptyDownloadNameSlot = 1;

// Counts `count` downloads of the non-empty `name` in `table` as that many
// countDownloadName calls would, the first of them where the first is due.
void countDownloads(DownloadTable& table, NameIndex::Hashed name, std::int64_t count);

}  // namespace talwik

#endif  // TALWIK_ANALYSIS_DOWNLOAD_TABLE_H_
